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

// Counts the dialogs shown while it lives and cancels each: a merge that should ask nothing is seen to
// ask, instead of waiting on a dialog nobody answers.
class DialogWatch {
public:
    DialogWatch() : source_(g_timeout_add(20, on_tick, this)) {}
    ~DialogWatch() { g_source_remove(source_); }
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;
    int dialogs = 0;

private:
    static gboolean on_tick(gpointer data)
    {
        auto* watch = static_cast<DialogWatch*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* at = toplevels; at; at = at->next)
            if (GTK_IS_DIALOG(at->data) && gtk_widget_get_mapped(GTK_WIDGET(at->data))) {
                ++watch->dialogs;
                gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_CANCEL);
            }
        g_list_free(toplevels);
        return G_SOURCE_CONTINUE;
    }
    guint source_;
};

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

// The case a team meets: V is shared; one machine changed alice and added dave, and that is the file the
// window followed; the other machine changed bob, and that is the copy. Merge in brings bob alone and
// asks nothing: the file's own changes are not taken for the copy's undoing of them.
TEST_F(SharedFileTest, ACopyMergedAfterAFollowedChangeBringsOnlyItsOwnChange)
{
    const std::string alice = "Acme;web;srv1;ssh;22;alice;", bob = "Bolt;db;srv3;ssh;22;bob;";
    const auto line = [](const std::string& values) { return test::record_line(values) + "\n"; };
    const std::string path = gnupg_.encrypt_symmetric(line(alice + "pw-a") + line(bob + "pw-b"), PASSPHRASE);
    load(path);
    MainWindow& main = test::main_window();

    const std::string file = line(alice + "pw-a2") + line(bob + "pw-b") + line("Dave;;srv4;ssh;;dave;pw-d");
    fs::rename(gnupg_.encrypt_symmetric(file, PASSPHRASE, "next.gpg"), path);
    ASSERT_TRUE(test::wait_until([&] { return idle() && test::document() && test::document()->plaintext() == file; }))
        << test::status_text();
    const std::string copy = gnupg_.encrypt_symmetric(line(alice + "pw-a") + line(bob + "pw-b2"), PASSPHRASE,
                                                      "accounts.sync-conflict-20261211-101500-ABCDEF7.gpg");
    ASSERT_TRUE(test::wait_until([&] { return gtk_widget_get_visible(main.status.merge_copy_button()) != FALSE; }, 10));

    DialogWatch asked;
    gtk_button_clicked(GTK_BUTTON(main.status.merge_copy_button()));
    ASSERT_TRUE(test::wait_until([&] { return idle() && fs::exists(copy + ".merged"); })) << test::status_text();
    EXPECT_EQ(asked.dialogs, 0) << "nothing to ask: each side changed its own account";
    EXPECT_EQ(gpg_decrypt(path).value_or("<does not decrypt>"),
              line(alice + "pw-a2") + line(bob + "pw-b2") + line("Dave;;srv4;ssh;;dave;pw-d"));
    EXPECT_EQ(test::status_text(), "Saved accounts.gpg. From the copy: 1 account changed.");
}

// A copy that lay beside the file when the window opened it, with no earlier version known: nothing
// tells what it changed, so every difference is put to the user. The rows name what tells the two root
// accounts apart (the group and the port), and the passwords stay hidden until asked for.
TEST_F(SharedFileTest, ACopyOfUnknownStartIsAskedAboutRowByRowWithEveryName)
{
    const auto line = [](const std::string& values) { return test::record_line(values) + "\n"; };
    const std::string file = line("Acme;web;srv1;ssh;22;root;pw-22") + line("Acme;web;srv1;ssh;2222;root;pw-2222");
    const std::string theirs =
        line("Acme;web;srv1;ssh;22;root;pw-22-new") + line("Acme;web;srv1;ssh;2222;root;pw-2222-new");
    const std::string path = gnupg_.encrypt_symmetric(file, PASSPHRASE);
    const std::string copy =
        gnupg_.encrypt_symmetric(theirs, PASSPHRASE, "accounts (conflicted copy 2026-12-11 101500).gpg");
    load(path);
    MainWindow& main = test::main_window();
    ASSERT_TRUE(gtk_widget_get_visible(main.status.merge_copy_button()));

    struct Seen {
        std::vector<std::string> titles;
        std::vector<std::string> details;
        std::string shown; // every text of the rows
    } seen;
    test::respond_in_nested_loop(
        [](GtkWidget* dialog, void* data) {
            auto& seen = *static_cast<Seen*>(data);
            GtkTreeView* view = GTK_TREE_VIEW(test::find_named(dialog, "conflicts"));
            GtkTreeModel* model = gtk_tree_view_get_model(view);
            GList* columns = gtk_tree_view_get_columns(view);
            for (GList* at = columns; at; at = at->next) {
                auto* column = GTK_TREE_VIEW_COLUMN(at->data);
                if (!gtk_tree_view_column_get_visible(column) || !gtk_tree_view_column_get_title(column))
                    continue;
                const std::string title = gtk_tree_view_column_get_title(column);
                seen.titles.push_back(title);
                GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
                GtkTreeIter iter;
                for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
                     more = gtk_tree_model_iter_next(model, &iter)) {
                    gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
                    if (!GTK_IS_CELL_RENDERER_TEXT(cells->data))
                        continue;
                    gchar* text = nullptr;
                    g_object_get(cells->data, "text", &text, nullptr);
                    if (title == "Detail")
                        seen.details.emplace_back(text ? text : "");
                    seen.shown.append(text ? text : "").append("|");
                    g_free(text);
                }
                g_list_free(cells);
            }
            g_list_free(columns);
            gtk_button_clicked(GTK_BUTTON(test::find_named(dialog, "all-theirs")));
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        },
        &seen);
    gtk_button_clicked(GTK_BUTTON(main.status.merge_copy_button()));
    ASSERT_TRUE(test::wait_until([&] { return idle() && fs::exists(copy + ".merged"); })) << test::status_text();
    EXPECT_EQ(seen.titles, (std::vector<std::string>{"Customer", "Group", "Server", "Service", "Detail", "User", "You",
                                                     "Mine", "The file", "Theirs"}));
    EXPECT_EQ(seen.details, (std::vector<std::string>{"22", "2222"}));
    EXPECT_EQ(seen.shown.find("pw-"), std::string::npos) << seen.shown;
    EXPECT_EQ(gpg_decrypt(path).value_or("<does not decrypt>"), theirs);
}

// The window opens the file with a copy already beside it and nothing of its own to go by, but the file
// lies in a git work tree: its committed versions hold the one the copy started from, so the copy brings
// its own change alone and nothing is asked.
TEST_F(SharedFileTest, ACopyFindsItsStartAmongTheFilesCommittedVersions)
{
    const fs::path root = fs::path(std::getenv("SEALKEEP_SCRATCH")) / "git-copies";
    fs::remove_all(root);
    fs::create_directories(root);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        setenv(name, "Admin", 1);
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        setenv(name, "admin@example.org", 1);
    const std::string work = root.string(), path = (root / "accounts.gpg").string();
    const auto line = [](const std::string& values) { return test::record_line(values) + "\n"; };
    const std::string alice = "Acme;web;srv1;ssh;22;alice;", bob = "Bolt;db;srv3;ssh;22;bob;";
    git(work, {"init", "-q", "-b", "main"});
    fs::copy_file(gnupg_.encrypt_symmetric(line(alice + "pw-a") + line(bob + "pw-b"), PASSPHRASE), path);
    git(work, {"add", "accounts.gpg"});
    git(work, {"commit", "-q", "-m", "start"});
    const std::string file = line(alice + "pw-a2") + line(bob + "pw-b");
    fs::copy_file(gnupg_.encrypt_symmetric(file, PASSPHRASE), path, fs::copy_options::overwrite_existing);
    git(work, {"commit", "-q", "-a", "-m", "alice"});
    const std::string copy = (root / "accounts.sync-conflict-20261211-101500-ABCDEF7.gpg").string();
    fs::copy_file(gnupg_.encrypt_symmetric(line(alice + "pw-a") + line(bob + "pw-b2"), PASSPHRASE, "copy.gpg"), copy);
    load(path);
    MainWindow& main = test::main_window();
    ASSERT_TRUE(gtk_widget_get_visible(main.status.merge_copy_button()));

    DialogWatch asked;
    gtk_button_clicked(GTK_BUTTON(main.status.merge_copy_button()));
    ASSERT_TRUE(test::wait_until([&] { return idle() && fs::exists(copy + ".merged"); })) << test::status_text();
    EXPECT_EQ(asked.dialogs, 0);
    EXPECT_EQ(gpg_decrypt(path).value_or("<does not decrypt>"), line(alice + "pw-a2") + line(bob + "pw-b2"));
    for (const auto& entry : fs::directory_iterator(root / ".git"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("sealkeep-merge-")) << "a version left behind";
}

// A copy that cannot be opened is said once and no longer offered; a copy that comes after it is
// offered and merged, and the bad one stays as it is, under its own name.
TEST_F(SharedFileTest, ACopyThatCannotBeOpenedIsSetAsideAndTheNextIsOffered)
{
    const struct {
        const char* name;
        const char* file;
        bool other_passphrase; // else damaged: no OpenPGP data in it
    } cases[] = {
        {"damaged", "damaged.gpg", false},
        {"another passphrase, the prompt cancelled", "other.gpg", true},
    };
    const std::string theirs = ORIGINAL + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = fs::path(c.file).stem().string();
        const std::string path = gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE, c.file);
        load(path);
        MainWindow& main = test::main_window();
        const std::string bad_name = stem + " (conflicted copy 2026-12-11 101500).gpg";
        const std::string bad = (fs::path(path).parent_path() / bad_name).string();
        if (c.other_passphrase)
            gnupg_.encrypt_symmetric(theirs, "not the passphrase", bad_name);
        else
            std::ofstream(bad, std::ios::binary) << "\x85\x01\x0c damaged beyond reading\n";
        ASSERT_TRUE(
            test::wait_until([&] { return gtk_widget_get_visible(main.status.merge_copy_button()) != FALSE; }, 10));
        gtk_button_clicked(GTK_BUTTON(main.status.merge_copy_button()));
        if (c.other_passphrase) {
            ASSERT_TRUE(test::wait_until([&] { return main.file.merge_waiting != nullptr; }));
            main.prompt.cancelled();
            gtk_widget_hide(main.prompt.panel);
        }
        ASSERT_TRUE(test::wait_until([&] { return idle() && !main.file.merge_waiting; }));
        const std::string said = test::status_text();
        EXPECT_EQ(said.rfind("Not merged: " + bad_name, 0), 0u) << said;
        EXPECT_TRUE(said.ends_with("It is left as it is; any other copies are still offered.")) << said;
        EXPECT_FALSE(gtk_widget_get_visible(main.status.merge_copy_button()));

        const std::string good =
            gnupg_.encrypt_symmetric(theirs, PASSPHRASE, stem + ".sync-conflict-20261211-101600-ABCDEF7.gpg");
        ASSERT_TRUE(
            test::wait_until([&] { return gtk_widget_get_visible(main.status.merge_copy_button()) != FALSE; }, 10));
        EXPECT_EQ(test::status_text(),
                  "A sync tool left a conflict copy of the password file: " + fs::path(good).filename().string() + ".");
        gtk_button_clicked(GTK_BUTTON(main.status.merge_copy_button()));
        ASSERT_TRUE(test::wait_until([&] { return idle() && fs::exists(good + ".merged"); })) << test::status_text();
        EXPECT_EQ(gpg_decrypt(path).value_or("<does not decrypt>"), theirs);
        EXPECT_TRUE(fs::exists(bad)) << "never renamed";
        EXPECT_FALSE(fs::exists(bad + ".merged"));
        EXPECT_FALSE(gtk_widget_get_visible(main.status.merge_copy_button())) << "the bad copy is not offered again";
    }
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
