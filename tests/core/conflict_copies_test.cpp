// Conflict copies: which names are a sync tool's copy of the password file, which files of a real folder
// are offered, and setting a copy aside without losing or replacing anything.
#include "core/conflict_copies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sealkeep {
namespace {

namespace fs = std::filesystem;

TEST(ConflictCopyNames, MatchOnlyTheToolsShapesOfThisFilesName)
{
    const struct {
        const char* file;
        const char* candidate;
        bool copy;
    } cases[] = {
        // The shapes, for a file with an extension.
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-ABC2DE7.gpg", true},
        {"accounts.gpg", "accounts (conflicted copy 2024-01-31 235959).gpg", true},
        {"accounts.gpg", "accounts (Ann's conflicted copy 2024-01-31).gpg", true},
        {"accounts.gpg", "accounts (Ann Lee's conflicted copy 2024-01-31) (1).gpg", true},
        {"accounts.gpg", "accounts (O'Neil's conflicted copy 2024-01-31) (12).gpg", true},
        // Only the last dot starts the extension.
        {"team.accounts.gpg", "team.accounts.sync-conflict-20240131-235959-ABC2DE7.gpg", true},
        {"team.accounts.gpg", "team.sync-conflict-20240131-235959-ABC2DE7.accounts.gpg", false},
        // And without one: the marker ends the name.
        {"accounts", "accounts.sync-conflict-20240131-235959-ABC2DE7", true},
        {"accounts", "accounts (conflicted copy 2024-01-31 235959)", true},
        {"accounts", "accounts (Ann's conflicted copy 2024-01-31)", true},
        {"accounts", "accounts (Ann's conflicted copy 2024-01-31) (2)", true},
        {"accounts", "accounts.sync-conflict-20240131-235959-ABC2DE7.gpg", false},
        {"accounts", "accounts (conflicted copy 2024-01-31 235959).gpg", false},
        {"accounts.gpg", "accounts.gpg.sync-conflict-20240131-235959-ABC2DE7", false},
        {"accounts.gpg", "accounts.gpg (conflicted copy 2024-01-31 235959)", false},
        // A hidden name: Syncthing still splits at its dot, the others keep it whole.
        {".accounts", ".sync-conflict-20240131-235959-ABC2DE7.accounts", true},
        {".accounts", ".accounts (conflicted copy 2024-01-31 235959)", true},
        {".accounts", " (conflicted copy 2024-01-31 235959).accounts", false},
        // Another file's copies, the file itself, and names that merely begin like it.
        {"accounts.gpg", "other.sync-conflict-20240131-235959-ABC2DE7.gpg", false},
        {"accounts.gpg", "my accounts (conflicted copy 2024-01-31 235959).gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-ABC2DE7.txt", false},
        {"accounts.gpg", "accounts.gpg", false},
        {"accounts.gpg", "accounts.gpg.bak", false},
        {"accounts.gpg", "accounts.gpg~", false},
        // Case counts, in the file's name as in the markers.
        {"accounts.gpg", "Accounts.sync-conflict-20240131-235959-ABC2DE7.gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-ABC2DE7.GPG", false},
        {"accounts.gpg", "accounts.Sync-Conflict-20240131-235959-ABC2DE7.gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-abc2de7.gpg", false},
        {"accounts.gpg", "accounts (Conflicted Copy 2024-01-31 235959).gpg", false},
        // The parts of the markers, one fault each.
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-ABC2DE.gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-ABC2DE7X.gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-2024013-235959-ABC2DE7.gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-20241331-235959-ABC2DE7.gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-20240131-245959-ABC2DE7.gpg", false},
        {"accounts.gpg", "accounts.sync-conflict-20240131_235959-ABC2DE7.gpg", false},
        {"accounts.gpg", "accounts (conflicted copy 2024-01-31 23:59:59).gpg", false},
        {"accounts.gpg", "accounts (conflicted copy 2024-01-31).gpg", false},
        {"accounts.gpg", "accounts (conflicted copy 2024-01-31 235959) (1).gpg", false}, // counters are Dropbox's
        {"accounts.gpg", "accounts ('s conflicted copy 2024-01-31).gpg", false},         // nobody's copy
        {"accounts.gpg", "accounts (Ann (work)'s conflicted copy 2024-01-31).gpg", false},
        {"accounts.gpg", "accounts (Ann's conflicted copy 2024-01-31) ().gpg", false},
        {"accounts.gpg", "accounts (Ann's conflicted copy 2024-01-31) (x).gpg", false},
        {"accounts.gpg", "accounts(Ann's conflicted copy 2024-01-31).gpg", false},
        // A copy set aside has lost the shape, whatever the extension, so it is not offered again.
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-ABC2DE7.gpg.merged", false},
        {"accounts.gpg", "accounts (conflicted copy 2024-01-31 235959).gpg.merged.2", false},
        {"accounts", "accounts (Ann's conflicted copy 2024-01-31).merged", false},
        {"accounts.merged", "accounts.sync-conflict-20240131-235959-ABC2DE7.merged", true},
        {"accounts.merged", "accounts.sync-conflict-20240131-235959-ABC2DE7.merged.merged", false},
        // The tools' files in the making, even when the rest would fit.
        {"accounts.gpg", ".syncthing.accounts.gpg.tmp", false},
        {"~accounts.gpg", "~accounts.sync-conflict-20240131-235959-ABC2DE7.gpg", false},
        {".syncthing.gpg", ".syncthing.sync-conflict-20240131-235959-ABC2DE7.gpg", false},
        // A slash means a path into some folder, which is never the file's own folder's copy; Dropbox's
        // WHO may not hide one either.
        {"accounts.gpg", "accounts.sync-conflict-20240131-235959-ABC2DE7.gpg/accounts.gpg", false},
        {"accounts.gpg", "accounts (conflicted copy 2024-01-31 235959)/accounts.gpg", false},
        {"accounts.gpg", "accounts (a/b's conflicted copy 2024-01-31).gpg", false},
        {"team/accounts.gpg", "team/accounts.sync-conflict-20240131-235959-ABC2DE7.gpg", false},
        {"", ".sync-conflict-20240131-235959-ABC2DE7", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_conflict_copy_name(c.file, c.candidate), c.copy) << c.file << " | " << c.candidate;
}

class ConflictCopiesFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sealkeep-copies-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(dir / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
};

TEST_F(ConflictCopiesFolder, FindsTheRegularCopiesAndSetsThemAsideWithoutReplacingAnything)
{
    const std::string file = write("accounts.gpg", "current");
    const std::string syncthing = write("accounts.sync-conflict-20240131-235959-ABC2DE7.gpg", "syncthing");
    const std::string nextcloud = write("accounts (conflicted copy 2024-02-01 080000).gpg", "nextcloud");
    const std::string dropbox = write("accounts (Ann's conflicted copy 2024-02-02).gpg", "dropbox");
    // Neither copies of this file nor files the tools have finished.
    write("other.sync-conflict-20240131-235959-ABC2DE7.gpg", "");
    write("accounts.gpg.bak", "");
    write(".syncthing.accounts.gpg.tmp", "");
    // Copies' names on what is no file of a copy, and a copy one folder down.
    fs::create_directory(dir / "accounts (conflicted copy 2024-03-01 080000).gpg");
    fs::create_symlink(file, dir / "accounts (conflicted copy 2024-03-02 080000).gpg");
    fs::create_directory(dir / "old");
    write("old/accounts.sync-conflict-20230101-000000-ABC2DE7.gpg", "");
    // Set aside before, twice over: the next free name is ".merged.3".
    write(nextcloud + ".merged", "first merge");
    write(nextcloud + ".merged.2", "second merge");

    EXPECT_EQ(find_conflict_copies(file), (std::vector<std::string>{dropbox, nextcloud, syncthing}));

    std::string error;
    ASSERT_TRUE(set_copy_aside(syncthing, &error)) << error;
    ASSERT_TRUE(set_copy_aside(nextcloud, &error)) << error;
    EXPECT_EQ(read(fs::path(syncthing).filename().string() + ".merged"), "syncthing");
    EXPECT_EQ(read(fs::path(nextcloud).filename().string() + ".merged.3"), "nextcloud");
    EXPECT_EQ(read(fs::path(nextcloud).filename().string() + ".merged"), "first merge");
    EXPECT_EQ(read(fs::path(nextcloud).filename().string() + ".merged.2"), "second merge");
    EXPECT_FALSE(fs::exists(syncthing));
    EXPECT_FALSE(fs::exists(nextcloud));

    EXPECT_EQ(find_conflict_copies(file), (std::vector<std::string>{dropbox}));
    EXPECT_EQ(read("accounts.gpg"), "current");

    // Gone already (set aside by another window, say): one line, and nothing else changes.
    EXPECT_FALSE(set_copy_aside(nextcloud, &error));
    EXPECT_EQ(error, nextcloud + " could not be set aside: No such file or directory");
    EXPECT_FALSE(fs::exists(nextcloud + ".merged.4"));
}

TEST_F(ConflictCopiesFolder, ALinkedFileIsLookedAtWhereItLives)
{
    fs::create_directory(dir / "share");
    fs::create_directory(dir / "home");
    const std::string file = write("share/accounts.gpg", "current");
    const std::string copy = write("share/accounts (conflicted copy 2024-02-01 080000).gpg", "copy");
    write("home/accounts (conflicted copy 2024-02-01 090000).gpg", "beside the link");
    fs::create_symlink(file, dir / "home/passwords.gpg");

    const std::vector<std::string> found = find_conflict_copies((dir / "home/passwords.gpg").string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(fs::equivalent(found[0], copy)) << found[0];

    EXPECT_TRUE(find_conflict_copies((dir / "missing/accounts.gpg").string()).empty());
}

} // namespace
} // namespace sealkeep
