// A dialog left open while another process's save lands and the window follows the file: its OK applies to
// the account it was opened on, found again in the document shown by then, and where others changed or
// deleted that account meanwhile the user is asked whose version stays. Real window, real gpg.
#include "gui_support.h"

#include "ui/actions/account_edits.h"
#include "ui/file/merge_job.h"
#include "ui/file/save_job.h"
#include "ui/file/unsaved_edits.h"
#include "ui/glib_ptr.h"
#include "ui/window/document_events.h"
#include "ui/window/main_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace sealkeep {
namespace {

namespace fs = std::filesystem;

const std::string PASSPHRASE = "Held Test 7";

std::string line(const char* seven)
{
    return test::record_line(seven) + "\n";
}

const std::string ALICE = line("Acme;web;srv1;ssh;22;alice;pw-a");
const std::string ALICE_MINE = line("Acme;web;srv1;ssh;22;alice;pw-mine");
const std::string ALICE_THEIRS = line("Acme;web;srv1;ssh;22;alice;pw-theirs");
const std::string BOB = line("Bolt;db;srv3;ssh;22;bob;pw-b");
const std::string BOB_THEIRS = line("Bolt;db;srv3;ssh;22;bob;pw-b2");
const std::string CAROL = line("Cute;;srv9;ssh;;carol;pw-c");
const std::string CAROL_THEIRS = line("Cute;;srv9;ssh;;carol;pw-c2");
const std::string CAROL_MINE = line("Cute;;srv9;ssh;;carol;pw-c-mine");
const std::string ORIGINAL = ALICE + BOB + CAROL;

constexpr const char* ALICE_ROW = "0:0:0:0:0:0";
constexpr const char* BOB_ROW = "1:0:0:0:0:0";

enum class Command { Edit, Duplicate, ChangePassword, DeleteSeveral };

struct Case {
    const char* what;
    Command command;
    std::string theirs;    // what the other process saves while the dialog is open
    const char* answer;    // in the conflicts dialog: "all-mine", "all-theirs", "cancel"; null: not asked
    std::string shown;     // the document afterwards
    std::string unsaved{}; // an edit not saved yet before the dialog opens: the follow merges
    std::string merged{};  // what the follow shows then
};

// The entry that the label with this mnemonic text names, inside a dialog.
GtkEntry* entry_of(GtkWidget* widget, const char* label_text)
{
    if (GTK_IS_LABEL(widget) && std::strcmp(gtk_label_get_label(GTK_LABEL(widget)), label_text) == 0)
        return GTK_ENTRY(gtk_label_get_mnemonic_widget(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget))
        for (GtkWidget* child : test::child_widgets(widget))
            if (GtkEntry* entry = entry_of(child, label_text))
                return entry;
    return nullptr;
}

bool idle()
{
    const OpenFile& file = test::main_window().file;
    return !save_running(file) && !merge_running(file) && !file.change_settle_source;
}

class HeldDialogs : public ::testing::Test {
public:
    // Another process saves: encrypted in a home of its own, put in place of the file.
    void written_by_others(const std::string& plaintext)
    {
        test::GnupgHome other;
        fs::copy_file(other.encrypt_symmetric(plaintext, PASSPHRASE), path_, fs::copy_options::overwrite_existing);
    }

protected:
    void SetUp() override { path_ = gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE); }

    void TearDown() override
    {
        test::wait_until(idle);
        test::load_fixture({});
        test::drain_events();
    }

    void load_original()
    {
        MainWindow& main = test::main_window();
        gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
        main.settings.values.password_file_path = path_;
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        gtk_widget_hide(main.prompt.panel);
        ASSERT_TRUE(test::document());
        ASSERT_EQ(test::document()->plaintext(), ORIGINAL);
    }

    test::GnupgHome gnupg_;
    std::string path_;
};

// What the test sees while the command's dialog is open, and of the conflicts dialog.
struct Held {
    const Case* c;
    std::function<void(const std::string&)> write;
    bool followed = false;
    bool asked = false;
    int rows = 0;
};

void answer_conflicts(GtkWidget* dialog, void* data)
{
    Held& run = *static_cast<Held*>(data);
    run.asked = std::strcmp(gtk_window_get_title(GTK_WINDOW(dialog)), "Merge conflicts") == 0;
    if (GtkWidget* view = test::find_named(dialog, "conflicts"))
        run.rows = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), nullptr);
    if (std::strcmp(run.c->answer, "cancel") == 0) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return;
    }
    if (GtkWidget* button = test::find_named(dialog, run.c->answer))
        gtk_button_clicked(GTK_BUTTON(button));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

// The command's own dialog: filled in, then the other process's save lands and is followed, then OK.
void answer_after_follow(GtkWidget* dialog, void* data)
{
    Held& run = *static_cast<Held*>(data);
    if (run.c->command != Command::DeleteSeveral)
        gtk_entry_set_text(entry_of(dialog, "_Password"), "pw-mine");
    run.write(run.c->theirs);
    run.followed = test::wait_until(
        [&] {
            const std::string& followed = run.c->unsaved.empty() ? run.c->theirs : run.c->merged;
            return test::document() && test::document()->plaintext() == followed && idle();
        },
        20);
    if (run.c->answer)
        test::respond_in_nested_loop(answer_conflicts, data);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

TEST_F(HeldDialogs, AnAnswerGivenAfterTheFileWasFollowedIsKept)
{
    const Case cases[] = {
        // Others changed another account: ours goes to the same account in the new document, unasked.
        {"edit, another account changed", Command::Edit, ALICE + BOB_THEIRS + CAROL, nullptr,
         ALICE_MINE + BOB_THEIRS + CAROL},
        {"edit, a line added above it", Command::Edit, CAROL + ALICE + BOB, nullptr, CAROL + ALICE_MINE + BOB},
        {"edit, the same account changed, mine kept", Command::Edit, ALICE_THEIRS + BOB + CAROL, "all-mine",
         ALICE_MINE + BOB + CAROL},
        {"edit, the same account changed, theirs kept", Command::Edit, ALICE_THEIRS + BOB + CAROL, "all-theirs",
         ALICE_THEIRS + BOB + CAROL},
        {"edit, the choice cancelled", Command::Edit, ALICE_THEIRS + BOB + CAROL, "cancel", ALICE_THEIRS + BOB + CAROL},
        // Written again where a new account of its branch goes: at the end, its customer being gone.
        {"edit, the account deleted, mine kept", Command::Edit, BOB + CAROL, "all-mine", BOB + CAROL + ALICE_MINE},
        // A copy takes nothing from the others: it is added beside their version, unasked.
        {"duplicate, the account changed", Command::Duplicate, ALICE_THEIRS + BOB + CAROL, nullptr,
         ALICE_THEIRS + ALICE_MINE + BOB + CAROL},
        {"change password, another account changed", Command::ChangePassword, ALICE + BOB_THEIRS + CAROL, nullptr,
         ALICE_MINE + BOB_THEIRS + CAROL},
        {"change password, the account deleted, theirs kept", Command::ChangePassword, BOB + CAROL, "all-theirs",
         BOB + CAROL},
        {"change password, the account changed, mine kept", Command::ChangePassword, ALICE_THEIRS + BOB + CAROL,
         "all-mine", ALICE_MINE + BOB + CAROL},
        {"delete two, a third changed", Command::DeleteSeveral, ALICE + BOB + CAROL_THEIRS, nullptr, CAROL_THEIRS},
        {"delete two, one deleted already", Command::DeleteSeveral, BOB + CAROL, nullptr, CAROL},
        {"delete two, one changed, theirs kept", Command::DeleteSeveral, ALICE + BOB_THEIRS + CAROL, "all-theirs",
         BOB_THEIRS + CAROL},
        {"delete two, one changed, mine kept", Command::DeleteSeveral, ALICE + BOB_THEIRS + CAROL, "all-mine", CAROL},
        // With an edit not saved yet the window merges the change in rather than show it as it is.
        {"edit across a merge", Command::Edit, ALICE + BOB_THEIRS + CAROL, nullptr,
         ALICE_MINE + BOB_THEIRS + CAROL_MINE, ALICE + BOB + CAROL_MINE, ALICE + BOB_THEIRS + CAROL_MINE},
        {"change password across a merge, the account changed, mine kept", Command::ChangePassword,
         ALICE_THEIRS + BOB + CAROL, "all-mine", ALICE_MINE + BOB + CAROL_MINE, ALICE + BOB + CAROL_MINE,
         ALICE_THEIRS + BOB + CAROL_MINE},
    };
    MainWindow& main = test::main_window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_original();
        if (!c.unsaved.empty()) {
            keep_edit_base(main.file);
            show_loaded_rows(main, document_of_text(*test::document(), c.unsaved));
            note_document_edited(main.file);
        }
        GtkTreeView* view = main.tree.view;
        TreePathPtr alice{gtk_tree_path_new_from_string(ALICE_ROW)};
        gtk_tree_view_expand_to_path(view, alice.get());
        gtk_tree_view_set_cursor(view, alice.get(), nullptr, FALSE);
        if (c.command == Command::DeleteSeveral) {
            TreePathPtr bob{gtk_tree_path_new_from_string(BOB_ROW)};
            gtk_tree_view_expand_to_path(view, bob.get());
            gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), bob.get());
        }
        test::drain_events();
        Held run{&c, [this](const std::string& text) { written_by_others(text); }};
        test::respond_in_nested_loop(answer_after_follow, &run);
        switch (c.command) {
        case Command::Edit:
            edit_account_command(main.editing);
            break;
        case Command::Duplicate:
            duplicate_account_command(main.editing);
            break;
        case Command::ChangePassword:
            change_password_command(main.editing);
            break;
        case Command::DeleteSeveral:
            delete_accounts_command(main.editing);
            break;
        }
        ASSERT_TRUE(run.followed) << "the window followed the file under the dialog";
        EXPECT_EQ(run.asked, c.answer != nullptr);
        if (c.answer) {
            EXPECT_EQ(run.rows, 1);
        }
        ASSERT_TRUE(test::document());
        EXPECT_EQ(test::document()->plaintext(), c.shown);
        EXPECT_EQ(main.file.unsaved_edits, c.shown != c.theirs);
        ASSERT_TRUE(test::wait_until(idle));
    }
}

// The question of Delete stays open across a lock (it shows no account), and another process deletes one of
// the two while the window is locked: after the unlock, Delete removes the one left, in the document loaded
// anew, and says so. While locked, nothing is shown to delete from: the answer says it.
TEST_F(HeldDialogs, DeleteAnsweredAcrossALock)
{
    struct Across {
        HeldDialogs* fixture;
        bool unlock;
        bool unlocked = false;
    };
    for (const bool unlock : {true, false}) {
        SCOPED_TRACE(unlock ? "answered after the unlock" : "answered while locked");
        load_original();
        MainWindow& main = test::main_window();
        GtkTreeView* view = main.tree.view;
        TreePathPtr alice{gtk_tree_path_new_from_string(ALICE_ROW)};
        TreePathPtr bob{gtk_tree_path_new_from_string(BOB_ROW)};
        gtk_tree_view_expand_to_path(view, alice.get());
        gtk_tree_view_expand_to_path(view, bob.get());
        gtk_tree_view_set_cursor(view, alice.get(), nullptr, FALSE);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), bob.get());
        test::drain_events();
        Across across{this, unlock};
        test::respond_in_nested_loop(
            [](GtkWidget* dialog, void* data) {
                Across& across = *static_cast<Across*>(data);
                MainWindow& main = test::main_window();
                lock_window(main);
                across.fixture->written_by_others(BOB + CAROL);
                if (across.unlock) {
                    start_load(main, PASSPHRASE);
                    across.unlocked = test::wait_for_load();
                    gtk_widget_hide(main.prompt.panel);
                }
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            },
            &across);
        delete_accounts_command(main.editing);
        if (!unlock) {
            EXPECT_FALSE(test::document());
            EXPECT_EQ(test::status_text(), "Not changed: the accounts went with the lock. Try again once unlocked.");
            continue;
        }
        ASSERT_TRUE(across.unlocked);
        ASSERT_TRUE(test::document());
        EXPECT_EQ(test::document()->plaintext(), CAROL);
        EXPECT_TRUE(main.file.unsaved_edits);
        EXPECT_EQ(test::status_text(), "1 account deleted.");
    }
}

} // namespace
} // namespace sealkeep
