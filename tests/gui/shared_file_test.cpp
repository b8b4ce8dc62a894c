// The file shared by a team, in the real window with real gpg and real git: a sync tool's conflict copy
// merged in and set aside, every save committed with a message that names nothing, and Synchronize
// between two clones of one bare repository whose branches diverged.
#include "gui_support.h"

#include "ui/file/git_queue.h"
#include "ui/file/git_sync.h"
#include "ui/file/load_job.h"
#include "ui/file/merge_job.h"
#include "ui/file/save_job.h"
#include "ui/file/unsaved_edits.h"
#include "ui/window/document_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sealkeep {
namespace {

namespace fs = std::filesystem;

const std::string PASSPHRASE = "Shared Test 11";
const std::string ORIGINAL = test::record_line("Acme;web;srv1;ssh;22;alice;pw-a") + "\n" +
                             test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b") + "\n";

std::optional<std::string> gpg_decrypt(const std::string& path)
{
    return test::run_beside_loop({"gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--no-symkey-cache",
                                  "--passphrase", PASSPHRASE.c_str(), "--decrypt", path.c_str()});
}

// git in `folder`, its output; fails the test when git fails.
std::string git(const std::string& folder, std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), {"git", "-C", folder.c_str()});
    std::optional<std::string> output = test::run_beside_loop(arguments);
    EXPECT_TRUE(output) << "git " << arguments[3] << " failed in " << folder;
    return output.value_or("");
}

void edit(const std::string& plaintext)
{
    MainWindow& main = test::main_window();
    keep_edit_base(main.file);
    show_loaded_rows(main, document_of_text(*test::document(), plaintext));
    note_document_edited(main.file);
    test::drain_events();
}

bool idle()
{
    const OpenFile& file = test::main_window().file;
    return !save_running(file) && !merge_running(file) && !file.git_queue->busy() && !file.sync;
}

class SharedFileTest : public ::testing::Test {
protected:
    void load(const std::string& path)
    {
        MainWindow& main = test::main_window();
        main.settings.values.password_file_path = path;
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        gtk_widget_hide(main.prompt.panel);
        ASSERT_TRUE(test::document());
    }
    void TearDown() override
    {
        test::wait_until(idle);
        test::load_fixture({});
        test::drain_events();
    }

    test::GnupgHome gnupg_;
};

// A copy a sync tool left beside the file is offered, merged in with the loaded text as base, saved, and
// renamed aside; it is never deleted, and an unrelated copy-like name is not offered.
TEST_F(SharedFileTest, AConflictCopyIsMergedInSavedAndSetAside)
{
    const std::string path = gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
    const fs::path folder = fs::path(path).parent_path();
    gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE, "other.sync-conflict-20261211-101500-ABCDEF7.gpg");
    load(path);
    MainWindow& main = test::main_window();
    EXPECT_FALSE(gtk_widget_get_visible(main.status.merge_copy_button()));

    // The other machine's version: Bolt's password changed there, an account added.
    const std::string theirs = test::record_line("Acme;web;srv1;ssh;22;alice;pw-a") + "\n" +
                               test::record_line("Bolt;db;srv3;ssh;22;bob;pw-theirs") + "\n" +
                               test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n";
    const std::string copy = gnupg_.encrypt_symmetric(theirs, PASSPHRASE, "accounts.sync-conflict-20261211-101500-ABCDEF7.gpg");
    ASSERT_TRUE(test::wait_until([&] { return gtk_widget_get_visible(main.status.merge_copy_button()) != FALSE; }, 10));
    EXPECT_EQ(test::status_text(),
              "A sync tool left a conflict copy of the password file: accounts.sync-conflict-20261211-101500-ABCDEF7.gpg.");
    gtk_button_clicked(GTK_BUTTON(main.status.merge_copy_button()));
    ASSERT_TRUE(test::wait_until([&] { return idle() && fs::exists(copy + ".merged"); }, 20)) << test::status_text();
    EXPECT_EQ(gpg_decrypt(path).value_or("<does not decrypt>"), theirs);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(gpg_decrypt(copy + ".merged").value_or("<does not decrypt>"), theirs) << "set aside as it was";
    EXPECT_TRUE(fs::exists(folder / "other.sync-conflict-20261211-101500-ABCDEF7.gpg"));
    EXPECT_FALSE(main.file.unsaved_edits);
    EXPECT_FALSE(gtk_widget_get_visible(main.status.merge_copy_button()));
    EXPECT_EQ(main.tree.incoming_lines, (std::vector<std::uint32_t>{1, 2}));
}

// Two administrators, two clones of one bare repository. Each save commits the file alone, its message
// counting and naming nothing; Synchronize with diverged branches merges the accounts, pushes one commit
// on top of the other's, and the window follows the branch: every edit in, a linear history.
TEST_F(SharedFileTest, SavesCommitAndSynchronizeMergesDivergedBranches)
{
    const fs::path root = fs::path(std::getenv("SEALKEEP_SCRATCH")) / "git-shared";
    fs::remove_all(root);
    fs::create_directories(root);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        setenv(name, "Admin", 1);
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        setenv(name, "admin@example.org", 1);
    const std::string bare = (root / "team.git").string();
    const std::string mine = (root / "mine").string();
    const std::string theirs = (root / "theirs").string();
    test::run_beside_loop({"git", "init", "-q", "--bare", "-b", "main", bare.c_str()});
    test::run_beside_loop({"git", "clone", "-q", bare.c_str(), theirs.c_str()});
    git(theirs, {"checkout", "-q", "-b", "main"});
    fs::copy_file(gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE), theirs + "/accounts.gpg");
    git(theirs, {"add", "accounts.gpg"});
    git(theirs, {"commit", "-q", "-m", "start"});
    git(theirs, {"push", "-q", "-u", "origin", "main"});
    test::run_beside_loop({"git", "clone", "-q", bare.c_str(), mine.c_str()});
    load(mine + "/accounts.gpg");
    MainWindow& main = test::main_window();

    // A save here is a commit of that file alone.
    std::ofstream(mine + "/notes.txt") << "not part of it\n";
    git(mine, {"add", "notes.txt"});
    edit(ORIGINAL + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n");
    save_document(main.file);
    ASSERT_TRUE(test::wait_until([&] { return idle() && !main.file.unsaved_edits; }, 20)) << test::status_text();
    EXPECT_EQ(git(mine, {"log", "-1", "--format=%s"}), "Sealkeep: 1 account added\n");
    EXPECT_EQ(git(mine, {"show", "--name-only", "--format=", "HEAD"}), "accounts.gpg\n");
    EXPECT_EQ(git(mine, {"diff", "--cached", "--name-only"}), "notes.txt\n") << "what else was staged stays staged";
    EXPECT_EQ(test::status_text(), "Saved accounts.gpg and committed it.");

    // The other administrator changed Acme's password and pushed.
    const std::string their_text = test::record_line("Acme;web;srv1;ssh;22;alice;pw-new") + "\n" +
                                   test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b") + "\n";
    test::GnupgHome other;
    fs::copy_file(other.encrypt_symmetric(their_text, PASSPHRASE), theirs + "/accounts.gpg",
                  fs::copy_options::overwrite_existing);
    git(theirs, {"commit", "-q", "-a", "-m", "Sealkeep: 1 account changed"});
    git(theirs, {"push", "-q"});

    synchronize(main.file);
    const std::string merged = their_text + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n";
    ASSERT_TRUE(test::wait_until([&] { return idle() && test::document() && test::document()->plaintext() == merged; }, 30))
        << test::status_text();
    EXPECT_EQ(gpg_decrypt(mine + "/accounts.gpg").value_or("<does not decrypt>"), merged);
    EXPECT_EQ(git(mine, {"rev-parse", "HEAD"}), git(bare, {"rev-parse", "main"}));
    EXPECT_EQ(git(mine, {"rev-list", "--merges", "HEAD"}), "") << "a linear history";
    EXPECT_EQ(git(mine, {"log", "--format=%s", "HEAD"}),
              "Sealkeep: 1 account added\nSealkeep: 1 account changed\nstart\n");
    EXPECT_FALSE(main.file.unsaved_edits);
    // Moving the branch takes the index with it; a file only staged keeps its content in the work tree.
    EXPECT_EQ(test::read_file(mine + "/notes.txt").value_or(""), "not part of it\n");
}

} // namespace
} // namespace sealkeep
