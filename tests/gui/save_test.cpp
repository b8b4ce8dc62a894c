// Saving in the real window with real gpg and real files: the title's mark, File > Save, the Save /
// Discard / Cancel question on every way out answered with real key presses, a file changed by someone
// else, the reload offered when the file changes on disk, and a new passphrase.
#include "gui_support.h"

#include "core/text_encoding.h"
#include "ui/window/document_events.h"
#include "ui/actions/account_edits.h"
#include "ui/dialogs/setup_dialog.h"
#include "ui/file/load_job.h"
#include "ui/file/merge_job.h"
#include "ui/file/save_job.h"
#include "ui/file/unsaved_edits.h"
#include "ui/lock/lock.h"
#include "ui/prompt/passphrase_prompt.h"
#include "ui/tree/edited_tree.h"
#include "ui/window/view_commands.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace sealkeep {
namespace {

namespace fs = std::filesystem;
using test::drain_events;

const std::string PASSPHRASE = "Save Test 7";
// Unmatched and CRLF lines too: a save writes back every byte as loaded.
const std::string ORIGINAL = "# accounts\r\n" + test::record_line("Acme;web;srv1;ssh;22;alice;pw-a") +
                             "\r\nnot a record\n" + test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b");
const std::string EDITED = ORIGINAL + "\n" + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n";

std::optional<std::string> gpg_decrypt(const std::string& path, const std::string& passphrase)
{
    return test::run_beside_loop({"gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--no-symkey-cache",
                                  "--passphrase", passphrase.c_str(), "--decrypt", path.c_str()});
}

std::string title()
{
    return gtk_window_get_title(GTK_WINDOW(test::main_window().window));
}

// A key pressed in a dialog goes to the widget that has the focus there, as a person's would.
void press_in_dialog(GtkWidget* dialog, guint key, GdkModifierType modifiers)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    gtk_test_widget_send_key(focus ? focus : dialog, key, modifiers);
}

// Runs a nested main loop in which `start` is called; true when something ended it (Quit).
bool ends_main_loop(const std::function<void()>& start, int seconds = 15)
{
    bool timed_out = false;
    g_idle_add(
        [](gpointer start) {
            (*static_cast<const std::function<void()>*>(start))();
            return gboolean(FALSE);
        },
        const_cast<std::function<void()>*>(&start));
    guint guard = g_timeout_add_seconds(
        seconds,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            gtk_main_quit();
            return gboolean(FALSE);
        },
        &timed_out);
    gtk_main();
    if (!timed_out)
        g_source_remove(guard);
    return !timed_out;
}

// The question of a refused save is answered Save As, and the chooser given "mine.gpg" in the folder it
// opens at (the file's own).
void answer_save_as_mine()
{
    test::respond_in_nested_loop(
        [](GtkWidget* question, void*) {
            test::respond_in_nested_loop(
                [](GtkWidget* dialog, void*) {
                    // The chooser names a file only once it knows the folder it opened at: an OK before that
                    // keeps it open. It is answered once it does, or cancelled so that the test fails
                    // instead of waiting for ever.
                    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                    gtk_file_chooser_set_current_name(chooser, "mine.gpg");
                    const gint64 deadline = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
                    for (;;) {
                        GCharPtr named{gtk_file_chooser_get_filename(chooser)};
                        if (named && g_str_has_suffix(named.get(), "/mine.gpg"))
                            break;
                        if (g_get_monotonic_time() >= deadline) {
                            ADD_FAILURE() << "the chooser did not name mine.gpg";
                            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                            return;
                        }
                        gtk_main_iteration_do(FALSE);
                        g_usleep(1000);
                    }
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                },
                nullptr);
            gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        },
        nullptr);
}

// The next error dialog is closed, its explanation kept in `message` (which must outlive it).
void close_error_keeping_its_text(std::string& message)
{
    test::respond_in_nested_loop(
        [](GtkWidget* dialog, void* data) {
            gchar* text = nullptr;
            g_object_get(dialog, "secondary-text", &text, nullptr);
            *static_cast<std::string*>(data) = text ? text : "";
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
        },
        &message);
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
        MainWindow& main = test::main_window();
        main.settings.values.password_file_path = path_;
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        ASSERT_TRUE(test::document());
        ASSERT_EQ(test::document()->plaintext(), ORIGINAL);
        ASSERT_TRUE(main.file.loaded_file);
        EXPECT_EQ(title(), "Sealkeep");
    }

    void TearDown() override
    {
        test::wait_until([] { return !save_running(test::main_window().file); });
        test::load_fixture({});
        drain_events();
    }

    // What an edit does: a new document from new plaintext, shown in place of the old one.
    static void edit(const std::string& plaintext)
    {
        MainWindow& main = test::main_window();
        auto document = std::make_unique<Document>(main.settings.values);
        std::size_t start = 0;
        while (start < plaintext.size()) {
            const std::size_t newline = plaintext.find('\n', start);
            const std::size_t end = newline == std::string::npos ? plaintext.size() : newline + 1;
            document->add_line(std::string_view(plaintext).substr(start, end - start));
            start = end;
        }
        document->finish();
        keep_edit_base(main.file);
        show_loaded_rows(main, std::move(document));
        note_document_edited(main.file);
        drain_events();
    }

    std::string on_disk() { return gpg_decrypt(path_, PASSPHRASE).value_or("<does not decrypt>"); }

    // Someone else writes the file: encrypted with `passphrase` in a home of their own, replacing it.
    void written_by_others(const std::string& plaintext, const std::string& passphrase = PASSPHRASE)
    {
        test::GnupgHome other;
        fs::copy_file(other.encrypt_symmetric(plaintext, passphrase), path_, fs::copy_options::overwrite_existing);
    }

    // The file holds no OpenPGP data any more: nothing to merge with.
    void spoiled_by_others()
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << "not encrypted\n";
    }

    static bool merging() { return merge_running(test::main_window().file); }

    test::GnupgHome gnupg_;
    std::string path_;
};

TEST_F(SaveTest, CtrlSSavesTheDocumentAsItStandsAndTheTitleMarkFollows)
{
    MainWindow& main = test::main_window();
    edit(EDITED);
    EXPECT_EQ(title(), "*Sealkeep");
    EXPECT_TRUE(main.file.unsaved_edits);
    gtk_widget_grab_focus(GTK_WIDGET(main.search.entry));
    drain_events();
    ASSERT_TRUE(gtk_test_widget_send_key(GTK_WIDGET(main.search.entry), GDK_KEY_s, GDK_CONTROL_MASK));
    drain_events();
    ASSERT_TRUE(save_running(main.file) || !main.file.unsaved_edits) << "Ctrl+S started a save";
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file); }));
    EXPECT_EQ(test::status_text(), "Saved accounts.gpg.");
    EXPECT_EQ(title(), "Sealkeep");
    EXPECT_FALSE(main.file.unsaved_edits);
    EXPECT_EQ(on_disk(), EDITED);
    EXPECT_TRUE(fs::exists(path_ + "~"));
    EXPECT_EQ(gpg_decrypt(path_ + "~", PASSPHRASE), ORIGINAL);

    // An edit made while a save runs stays unsaved after it.
    edit(EDITED + "Dyn;;h;ssh;;u;p\n");
    save_document(main.file);
    edit(EDITED + "Dyn;;h;ssh;;u;p\nEl;;h;ssh;;u;p\n");
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file); }));
    EXPECT_EQ(on_disk(), EDITED + "Dyn;;h;ssh;;u;p\n");
    EXPECT_TRUE(main.file.unsaved_edits);
    EXPECT_EQ(title(), "*Sealkeep");
}

// The question's answer, as a person gives it: Escape for Cancel, Alt+D for Discard, Enter for Save.
struct Answer {
    const char* name;
    guint key;
    GdkModifierType modifiers;
};
const Answer CANCEL{"Cancel", GDK_KEY_Escape, GdkModifierType(0)};
const Answer DISCARD{"Discard", GDK_KEY_d, GDK_MOD1_MASK};
const Answer SAVE{"Save", GDK_KEY_Return, GdkModifierType(0)};

struct Asked {
    const Answer* answer;
    std::string question;
    bool chooser_seen = false;
};

// Answers the question with a key press once it shows; for Open file, the chooser that may follow is
// cancelled and noted.
void answer_question(Asked& asked, bool chooser_follows)
{
    test::respond_in_nested_loop(
        [](GtkWidget* dialog, void* data) {
            auto& a = *static_cast<std::pair<Asked*, bool>*>(data);
            if (GTK_IS_MESSAGE_DIALOG(dialog)) {
                gchar* text = nullptr;
                g_object_get(dialog, "text", &text, nullptr);
                a.first->question = text ? text : "";
                g_free(text);
            }
            if (a.second && a.first->answer != &CANCEL) {
                test::respond_in_nested_loop(
                    [](GtkWidget* chooser, void* data) {
                        static_cast<Asked*>(data)->chooser_seen = GTK_IS_FILE_CHOOSER(chooser);
                        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                    },
                    a.first);
            }
            press_in_dialog(dialog, a.first->answer->key, a.first->answer->modifiers);
            delete &a;
        },
        new std::pair<Asked*, bool>(&asked, chooser_follows));
}

TEST_F(SaveTest, EveryWayOutAsksSaveDiscardOrCancel)
{
    MainWindow& main = test::main_window();
    // The window manager's close button; the program's own handler decides, and a handler behind it
    // keeps the test's window when the close goes through (the program would end there).
    int closes = 0;
    const gulong keep_window = g_signal_connect(main.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, int* n) {
                                                    ++*n;
                                                    return gboolean(TRUE);
                                                }),
                                                &closes);
    const auto close_window = [&] {
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(main.window)));
        event->any.send_event = TRUE;
        gtk_main_do_event(event);
        gdk_event_free(event);
    };

    enum class Way { Quit, Close, Refresh, OpenFile };
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"Quit (Ctrl+Q)", Way::Quit},
                {"closing the window", Way::Close},
                {"Refresh (Ctrl+R)", Way::Refresh},
                {"Open file", Way::OpenFile}};
    for (const auto& way : ways) {
        for (const Answer* answer : {&CANCEL, &DISCARD, &SAVE}) {
            SCOPED_TRACE(std::string(way.name) + ", " + answer->name);
            // A fresh file and load for each case, and one edit.
            fs::remove(path_ + "~");
            gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
            test::load_fixture({});
            start_load(main, PASSPHRASE);
            ASSERT_TRUE(test::wait_for_load());
            edit(EDITED);
            ASSERT_EQ(title(), "*Sealkeep");

            Asked asked{answer, {}};
            answer_question(asked, way.way == Way::OpenFile);
            closes = 0;
            bool loop_ended = false;
            switch (way.way) {
            case Way::Quit:
                gtk_widget_grab_focus(GTK_WIDGET(main.search.entry));
                drain_events();
                loop_ended = ends_main_loop(
                    [&] { gtk_test_widget_send_key(GTK_WIDGET(main.search.entry), GDK_KEY_q, GDK_CONTROL_MASK); },
                    answer == &CANCEL ? 2 : 15);
                break;
            case Way::Close:
                close_window();
                break;
            case Way::Refresh:
                gtk_widget_grab_focus(GTK_WIDGET(main.search.entry));
                drain_events();
                gtk_test_widget_send_key(GTK_WIDGET(main.search.entry), GDK_KEY_r, GDK_CONTROL_MASK);
                break;
            case Way::OpenFile: {
                GtkWidget* bar = nullptr;
                for (GtkWidget* w : test::child_widgets(test::child_widgets(main.window)[0]))
                    if (GTK_IS_MENU_BAR(w))
                        bar = w;
                ASSERT_TRUE(bar);
                GtkWidget* file_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(test::child_widgets(bar)[0]));
                gtk_menu_item_activate(GTK_MENU_ITEM(test::child_widgets(file_menu)[0]));
                break;
            }
            }
            // Keys are delivered through the event queue: the question may come only now.
            ASSERT_TRUE(test::wait_until([&] { return !asked.question.empty() && !save_running(main.file); }));
            drain_events();
            EXPECT_EQ(asked.question, "The accounts have changes that are not saved.");

            const bool went_on = answer != &CANCEL;
            switch (way.way) {
            case Way::Quit:
                EXPECT_EQ(loop_ended, went_on);
                break;
            case Way::Close:
                EXPECT_EQ(closes, went_on ? 1 : 0);
                break;
            case Way::Refresh:
                EXPECT_EQ(gtk_widget_get_visible(main.prompt.panel), went_on);
                EXPECT_EQ(test::document() != nullptr && !test::document()->plaintext().empty(), !went_on);
                break;
            case Way::OpenFile:
                EXPECT_EQ(asked.chooser_seen, went_on);
                break;
            }
            EXPECT_EQ(on_disk(), answer == &SAVE ? EDITED : ORIGINAL) << test::status_text();
            // Discard for Open file drops the edits only for another file: the chooser was cancelled.
            if (answer == &CANCEL || (answer == &DISCARD && way.way == Way::OpenFile)) {
                EXPECT_TRUE(main.file.unsaved_edits) << "the edits are kept";
                EXPECT_EQ(title(), "*Sealkeep");
                ASSERT_TRUE(test::document());
                EXPECT_EQ(test::document()->plaintext(), EDITED);
            } else {
                EXPECT_FALSE(main.file.unsaved_edits);
                EXPECT_EQ(title(), "Sealkeep");
            }
            gtk_widget_hide(main.prompt.panel);
        }
    }
    g_signal_handler_disconnect(main.window, keep_window);
}

// Someone else saved meanwhile: a change of theirs (Acme's password, a new account of Bolt's) and ours (a
// new customer) are different accounts, so the save merges them and writes both. What came in is marked.
TEST_F(SaveTest, AFileChangedByOthersIsMergedWithTheEditsThenSaved)
{
    MainWindow& main = test::main_window();
    edit(EDITED);
    const std::string theirs = "# accounts\r\n" + test::record_line("Acme;web;srv1;ssh;22;alice;pw-theirs") +
                               "\r\nnot a record\n" + test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b") + "\n" +
                               test::record_line("Bolt;db;srv4;ssh;22;bob;pw-new") + "\n";
    written_by_others(theirs);
    save_document(main.file);
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !merging() && !main.file.unsaved_edits; }))
        << test::status_text();
    EXPECT_EQ(on_disk(), theirs + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n");
    EXPECT_EQ(test::status_text(), "Saved accounts.gpg. From the file: 1 account added, 1 changed.");
    EXPECT_EQ(title(), "Sealkeep");
    ASSERT_TRUE(test::document());
    EXPECT_EQ(test::document()->plaintext(), on_disk());
    EXPECT_EQ(main.tree.incoming_lines, (std::vector<std::uint32_t>{1, 4})) << "Acme's and the new Bolt account";
    EXPECT_TRUE(fs::exists(path_ + "~"));

    // The next save stands on the merged file: nothing is merged again.
    edit(std::string(test::document()->plaintext()) + test::record_line("Dune;;srv10;ssh;;dan;pw-d") + "\n");
    save_document(main.file);
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !merging() && !main.file.unsaved_edits; }));
    EXPECT_EQ(test::status_text(), "Saved accounts.gpg.");
}

// Another Sealkeep process saves its own change over the version the window shows, at the moment the
// window saves an edit of another account; round after round, no change is lost without a word: the
// window's edit always reaches the file (merged with the other's when the other wrote first), and the
// other's is there too unless it was refused as a change on disk. A stand-in gpg says when the window's
// encryption has ended, which the other saver waits for, so that both last checks come together; in the
// paused rounds the other also sits 300 ms between its last check and its rename.
TEST_F(SaveTest, TwoProcessesSavingAtOnceLoseNoChange)
{
    MainWindow& main = test::main_window();
    const char* other_saver = getenv("SEALKEEP_SAVE_FILE");
    ASSERT_TRUE(other_saver) << "run through ctest: SEALKEEP_SAVE_FILE names the other saver";
    GCharPtr real_gpg{g_find_program_in_path("gpg")};
    ASSERT_TRUE(real_gpg);
    const std::string meet = gnupg_.path() + "/window-encrypted";
    const std::string stand_in_folder = gnupg_.path() + "/bin";
    fs::create_directory(stand_in_folder);
    {
        std::ofstream script(stand_in_folder + "/gpg");
        script << "#!/bin/sh\n'" << real_gpg.get() << "' \"$@\"\nstatus=$?\n"
               << "case \" $* \" in *' --symmetric '*) : > '" << meet << "' ;; esac\nexit $status\n";
    }
    fs::permissions(stand_in_folder + "/gpg", fs::perms::owner_all);
    struct StandInFirst {
        std::string before = getenv("PATH");
        explicit StandInFirst(const std::string& folder) { setenv("PATH", (folder + ":" + before).c_str(), 1); }
        ~StandInFirst() { setenv("PATH", before.c_str(), 1); }
    } stand_in_first(stand_in_folder);

    const auto replaced = [](std::string text, const std::string& line, const std::string& by) {
        const std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        return at == std::string::npos ? text : text.replace(at, line.size(), by);
    };
    const struct {
        const char* name;
        int rounds;
        const char* pause_ms;
    } cases[] = {
        {"last checks together", 20, "0"},
        {"the other paused before its rename", 3, "300"},
    };
    std::string alice = test::record_line("Acme;web;srv1;ssh;22;alice;pw-a");
    std::string bob = test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int other_refused = 0;
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(round);
            // Two digits: no password of one round is the start of another's.
            const std::string suffix = std::string(c.pause_ms) + "-" + (round < 10 ? "0" : "") + std::to_string(round);
            const std::string alice_next = test::record_line("Acme;web;srv1;ssh;22;alice;pw-a-" + suffix);
            const std::string bob_next = test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b-" + suffix);
            ASSERT_TRUE(test::document() && main.file.loaded_file);
            const std::string shown(test::document()->plaintext());
            const std::string digest = main.file.loaded_file->digest;
            fs::remove(meet);
            edit(replaced(shown, alice, alice_next));

            const char* argv[] = {other_saver,  path_.c_str(), digest.c_str(), real_gpg.get(),
                                  meet.c_str(), c.pause_ms,    nullptr};
            GPid other = 0;
            gint input = -1;
            ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                                 nullptr, nullptr, &other, &input, nullptr, nullptr, nullptr));
            const std::string their_input = PASSPHRASE + "\n" + replaced(shown, bob, bob_next);
            EXPECT_EQ(write(input, their_input.data(), their_input.size()), static_cast<ssize_t>(their_input.size()));
            close(input);
            save_document(main.file);

            int status = -1;
            ASSERT_TRUE(test::wait_until(
                [&] {
                    if (status == -1 && waitpid(other, &status, WNOHANG) != other)
                        status = -1;
                    return status != -1 && !save_running(main.file) && !merging() && !main.file.unsaved_edits;
                },
                60))
                << test::status_text();
            g_spawn_close_pid(other);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the other saver failed: " << status;
            const bool other_saved = WEXITSTATUS(status) == 0;
            other_refused += !other_saved;
            const std::string now = on_disk();
            // A loss ends the test: the rounds after it would start from a window that no longer knows
            // which version it shows.
            ASSERT_NE(now.find(alice_next), std::string::npos) << "the window's edit is lost";
            ASSERT_NE(now.find(other_saved ? bob_next : bob), std::string::npos)
                << (other_saved ? "the other's saved change is lost" : "the other's refused change was written");
            EXPECT_EQ(test::document()->plaintext(), now);
            EXPECT_TRUE(test::status_text().starts_with("Saved accounts.gpg.")) << test::status_text();
            alice = alice_next;
            if (other_saved)
                bob = bob_next;
        }
        // For the record: which of the two got the lock first varies from round to round.
        RecordProperty(std::string("other_refused_") + c.pause_ms, other_refused);
    }
}

// The same account changed both ways: the conflicts dialog asks, and each answer gives its bytes. Cancel
// leaves the file as the others wrote it and the edits as they were, unsaved.
TEST_F(SaveTest, AnAccountChangedOnBothSidesIsPutToTheUser)
{
    MainWindow& main = test::main_window();
    const std::string mine = "# accounts\r\n" + test::record_line("Acme;web;srv1;ssh;22;alice;pw-mine") + "\r\nnot a record\n" +
                             test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b");
    const std::string theirs = "# accounts\r\n" + test::record_line("Acme;web;srv1;ssh;22;alice;pw-theirs") +
                               "\r\nnot a record\n" + test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b");
    struct Case {
        const char* answer; // the button pressed before Merge, or "cancel"
        std::string file;   // on disk afterwards
        bool unsaved;
    };
    const Case cases[] = {
        {"all-mine", mine, false},
        {"all-theirs", theirs, false},
        {"cancel", theirs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case starts from the file as first loaded.
        gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        gtk_widget_hide(main.prompt.panel);
        edit(mine);
        written_by_others(theirs);

        struct Seen {
            const char* answer;
            std::string title;
            int rows = 0;
            int hidden_width = -1;
        } seen{c.answer, {}, 0};
        test::respond_in_nested_loop(
            [](GtkWidget* dialog, void* data) {
                auto& seen = *static_cast<Seen*>(data);
                seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
                GtkWidget* view = test::find_named(dialog, "conflicts");
                if (view) {
                    seen.rows = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), nullptr);
                    // The whole row is in sight, Theirs at its end included.
                    test::drain_events();
                    GtkAdjustment* across = gtk_tree_view_get_hadjustment(GTK_TREE_VIEW(view));
                    seen.hidden_width = static_cast<int>(gtk_adjustment_get_upper(across) - gtk_adjustment_get_page_size(across));
                }
                if (std::string(seen.answer) == "cancel") {
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                    return;
                }
                if (GtkWidget* button = test::find_named(dialog, seen.answer))
                    gtk_button_clicked(GTK_BUTTON(button));
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            },
            &seen);
        save_document(main.file);
        ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !merging() && !seen.title.empty(); }));
        test::wait_until([&] { return !save_running(main.file) && !main.file.unsaved_edits; }, c.unsaved ? 1 : 10);
        EXPECT_EQ(seen.title, "Merge conflicts");
        EXPECT_EQ(seen.rows, 1);
        EXPECT_LE(seen.hidden_width, 0) << "the row is wider than the dialog";
        EXPECT_EQ(on_disk(), c.file);
        EXPECT_EQ(main.file.unsaved_edits, c.unsaved);
        ASSERT_TRUE(test::document());
        EXPECT_EQ(test::document()->plaintext(), c.unsaved ? mine : c.file);
        if (c.unsaved) {
            EXPECT_EQ(test::status_text(), "Not saved: the merge was cancelled. Your changes are kept; the file is unchanged.");
        }
    }
}

// Both renamed Alice's account, we its user, the others its user and its server: either side kept whole
// loses a change of the other's, so the row offers Both, which saves our user on their server.
TEST_F(SaveTest, ARenameOnBothSidesCanKeepBothChanges)
{
    MainWindow& main = test::main_window();
    const auto file_with = [](const std::string& acme) {
        return "# accounts\r\n" + test::record_line(acme) + "\r\nnot a record\n" +
               test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b");
    };
    edit(file_with("Acme;web;srv1;ssh;22;admin;pw-a"));
    written_by_others(file_with("Acme;web;srv2;ssh;22;root;pw-a"));

    struct Seen {
        bool offered = false;
    } seen;
    test::respond_in_nested_loop(
        [](GtkWidget* dialog, void* data) {
            auto& seen = *static_cast<Seen*>(data);
            GtkWidget* view = test::find_named(dialog, "conflicts");
            GListPtr columns{view ? gtk_tree_view_get_columns(GTK_TREE_VIEW(view)) : nullptr};
            for (GList* at = columns.get(); at; at = at->next) {
                GtkTreeViewColumn* column = GTK_TREE_VIEW_COLUMN(at->data);
                if (std::string(gtk_tree_view_column_get_title(column)) != "Both")
                    continue;
                GListPtr cells{gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column))};
                if (cells && GTK_IS_CELL_RENDERER_TOGGLE(cells->data)) {
                    // As a click on the row's radio button.
                    g_signal_emit_by_name(cells->data, "toggled", "0");
                    seen.offered = true;
                }
            }
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        },
        &seen);
    save_document(main.file);
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !merging() && !main.file.unsaved_edits; }))
        << test::status_text();
    EXPECT_TRUE(seen.offered) << "no Both on the row";
    EXPECT_EQ(on_disk(), file_with("Acme;web;srv2;ssh;22;admin;pw-a"));
}

// The file on disk can no longer be merged with (someone wrote something that is no password file over
// it): the edits are saved under another name through the chooser. The window then works on that file:
// the next Refresh loads it, with the edits, and what the other person wrote is left as it is.
TEST_F(SaveTest, SavedUnderAnotherNameTheWindowGoesOnWithThatFile)
{
    MainWindow& main = test::main_window();
    edit(EDITED);
    spoiled_by_others();
    const std::string mine = (fs::path(path_).parent_path() / "mine.gpg").string();
    answer_save_as_mine();
    save_document(main.file);
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(mine) && !save_running(main.file) && !main.file.unsaved_edits; }));
    EXPECT_EQ(gpg_decrypt(mine, PASSPHRASE).value_or("<does not decrypt>"), EDITED);
    EXPECT_EQ(test::read_file(path_).value_or(""), "not encrypted\n");
    EXPECT_EQ(title(), "Sealkeep");
    EXPECT_EQ(test::status_text(), "Saved mine.gpg.");

    refresh_entries(main);
    start_load(main, PASSPHRASE);
    ASSERT_TRUE(test::wait_for_load());
    gtk_widget_hide(main.prompt.panel);
    ASSERT_TRUE(test::document());
    EXPECT_EQ(test::document()->plaintext(), EDITED) << "Refresh loads the file the edits went to";
    main.settings.values.password_file_path = path_;
    main.settings.file_path_given = false;
}

// A new passphrase whose save is refused (the file can no longer be merged with) and then saved under
// another name: the new file has the new passphrase, not the one the user wanted gone.
TEST_F(SaveTest, SavedUnderAnotherNameKeepsTheNewPassphrase)
{
    MainWindow& main = test::main_window();
    spoiled_by_others();
    const std::string mine = (fs::path(path_).parent_path() / "mine.gpg").string();
    answer_save_as_mine();
    SaveChoice choice;
    choice.new_passphrase = true;
    choice.passphrase.assign("A New One 8");
    start_save(main.file, std::move(choice));
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(mine) && !save_running(main.file); }));
    EXPECT_EQ(gpg_decrypt(mine, "A New One 8").value_or("<does not decrypt>"), ORIGINAL);
    EXPECT_FALSE(gpg_decrypt(mine, PASSPHRASE)) << "the old passphrase must not open the new file";
    EXPECT_EQ(main.file.loaded_file->passphrase.view(), "A New One 8");
    main.settings.values.password_file_path = path_;
    main.settings.file_path_given = false;
}

// The passphrase: a merged file keeps the one the file has now (typed in the prompt when it is not the
// one the window holds), unless the user chose a new one here, which then stands.
TEST_F(SaveTest, AMergedFileKeepsThePassphraseItHasNowUnlessOneWasChosenHere)
{
    MainWindow& main = test::main_window();
    const std::string theirs = ORIGINAL + "\n" + test::record_line("Dune;;srv10;ssh;;dan;pw-d") + "\n";
    for (const bool chosen_here : {false, true}) {
        SCOPED_TRACE(chosen_here ? "a new passphrase chosen here" : "the file's new passphrase");
        gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        gtk_widget_hide(main.prompt.panel);
        edit(EDITED);
        written_by_others(theirs, "Their New One 9");
        SaveChoice choice;
        if (chosen_here) {
            choice.new_passphrase = true;
            choice.passphrase.assign("My New One 10");
        }
        start_save(main.file, std::move(choice));
        // The passphrase the window holds does not open the file now: the prompt asks for it, saying why.
        ASSERT_TRUE(test::wait_until([&] { return gtk_widget_get_visible(main.prompt.panel) != FALSE; }));
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main.prompt.reason)));
        EXPECT_STREQ(gtk_label_get_text(main.prompt.reason),
                     "The password file on disk has another passphrase now. Enter it to merge the changes.");
        gtk_entry_set_text(main.prompt.entry, "Their New One 9");
        on_passphrase_entered(main.prompt);
        ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !merging() && !main.file.unsaved_edits; }))
            << test::status_text();
        const std::string expected = theirs + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n";
        const std::string kept = chosen_here ? "My New One 10" : "Their New One 9";
        EXPECT_EQ(gpg_decrypt(path_, kept).value_or("<does not decrypt>"), expected);
        EXPECT_FALSE(gpg_decrypt(path_, PASSPHRASE)) << "never the old passphrase over the file's new one";
        EXPECT_EQ(main.file.loaded_file->passphrase.view(), kept);
    }
}

// While nothing is edited the window follows the file by itself: a change on disk is shown without a key
// press, with what came in said and marked, the tree's expansion and selection kept.
TEST_F(SaveTest, AChangeOnDiskWhileNothingIsEditedIsShownAtOnce)
{
    MainWindow& main = test::main_window();
    GtkTreeView* view = main.tree.view;
    TreePathPtr acme{gtk_tree_path_new_from_string("0")};
    gtk_tree_view_expand_row(view, acme.get(), TRUE);
    TreePathPtr alice{gtk_tree_path_new_from_string("0:0:0:0:0:0")};
    gtk_tree_view_set_cursor(view, alice.get(), nullptr, FALSE);
    drain_events();
    ASSERT_EQ(selected_tree_rows(main.tree).size(), 1u);
    const std::string theirs = "# accounts\r\n" + test::record_line("Acme;web;srv1;ssh;22;alice;pw-theirs") +
                               "\r\nnot a record\n" + test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b");
    // Written in place, as an editor would.
    {
        test::GnupgHome other;
        const std::string written = other.encrypt_symmetric(theirs, PASSPHRASE);
        std::ifstream in(written, std::ios::binary);
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    ASSERT_TRUE(test::wait_until([&] { return test::document() && test::document()->plaintext() == theirs; }, 15));
    EXPECT_EQ(test::status_text(), "From the file: 1 account changed.");
    EXPECT_FALSE(gtk_widget_get_visible(main.status.reload_button()));
    EXPECT_FALSE(main.file.unsaved_edits);
    EXPECT_TRUE(gtk_tree_view_row_expanded(main.tree.view, acme.get()));
    const std::vector<std::uint32_t> selected = selected_tree_rows(main.tree);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(test::document()->text(selected[0]), "alice");
    EXPECT_EQ(main.tree.incoming_lines, (std::vector<std::uint32_t>{1}));

    // Our own save is no change by others: nothing is merged or said after it.
    edit(std::string(test::document()->plaintext()) + "\n" + test::record_line("Mine;;h;ssh;;u;p") + "\n");
    save_document(main.file);
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file); }));
    test::wait_until([] { return false; }, 1);
    EXPECT_EQ(test::status_text(), "Saved accounts.gpg.");
}

// Edits not saved yet and a change on disk: the merge runs at once, so the user sees the others' change
// before saving; the file stays as the others wrote it until the save.
TEST_F(SaveTest, AChangeOnDiskWithUnsavedEditsIsMergedAtOnce)
{
    MainWindow& main = test::main_window();
    edit(EDITED);
    const std::string theirs = "# accounts\r\n" + test::record_line("Acme;web;srv1;ssh;22;alice;pw-theirs") +
                               "\r\nnot a record\n" + test::record_line("Bolt;db;srv3;ssh;22;bob;pw-b");
    written_by_others(theirs);
    // Bolt's line had no ending: the line placed after it gains the file's own, as an added account does.
    const std::string merged = theirs + "\r\n" + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n";
    ASSERT_TRUE(test::wait_until([&] { return test::document() && test::document()->plaintext() == merged; }, 15))
        << (test::document() ? std::string(test::document()->plaintext()) : "");
    EXPECT_EQ(test::status_text(), "From the file: 1 account changed. Your changes are merged in, not saved yet.");
    EXPECT_TRUE(main.file.unsaved_edits);
    EXPECT_EQ(title(), "*Sealkeep");
    EXPECT_EQ(on_disk(), theirs);
    save_document(main.file);
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !merging() && !main.file.unsaved_edits; }));
    EXPECT_EQ(on_disk(), merged);
    EXPECT_EQ(test::status_text(), "Saved accounts.gpg.");
}

// Runs `respond` once a mapped dialog passes `wanted` (the newest such one); returns at once.
struct Waiting {
    bool (*wanted)(GtkWidget* dialog, void* data);
    void (*respond)(GtkWidget* dialog, void* data);
    void* data;
};

void respond_to(bool (*wanted)(GtkWidget*, void*), void (*respond)(GtkWidget*, void*), void* data)
{
    g_timeout_add(
        20,
        [](gpointer w) {
            auto* waiting = static_cast<Waiting*>(w);
            GtkWidget* found = nullptr;
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* l = toplevels; l; l = l->next)
                if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
                    waiting->wanted(GTK_WIDGET(l->data), waiting->data))
                    found = GTK_WIDGET(l->data);
            g_list_free(toplevels);
            if (!found)
                return gboolean(TRUE);
            waiting->respond(found, waiting->data);
            delete waiting;
            return gboolean(FALSE);
        },
        new Waiting{wanted, respond, data});
}

// What one run of Setup with another path saw and did.
struct SetupRun {
    const Answer* answer = nullptr;
    std::string other_path;
    std::string question;
    int setup_rounds = 0;         // how often the Setup dialog was answered
    std::string entry_after_cancel; // the file entry's text when the dialog came back after Cancel
};

bool is_question(GtkWidget* dialog, void*)
{
    return GTK_IS_MESSAGE_DIALOG(dialog);
}

bool is_setup_alone(GtkWidget* dialog, void*)
{
    if (GTK_IS_MESSAGE_DIALOG(dialog))
        return false;
    // The question is gone (destroyed or at least unmapped) and Setup runs again.
    bool question_shown = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next)
        question_shown = question_shown || (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)));
    g_list_free(toplevels);
    return !question_shown && test::main_window().setup.file_entry &&
           gtk_widget_get_toplevel(test::main_window().setup.file_entry) == dialog;
}

void answer_setup_question(GtkWidget* dialog, void* data)
{
    auto& run = *static_cast<SetupRun*>(data);
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    run.question = text ? text : "";
    g_free(text);
    if (run.answer == &CANCEL) {
        // Back in Setup, which stays open with what was typed; then Setup itself is cancelled.
        respond_to(is_setup_alone,
                   [](GtkWidget* setup, void* data) {
                       auto& run = *static_cast<SetupRun*>(data);
                       ++run.setup_rounds;
                       run.entry_after_cancel = gtk_entry_get_text(GTK_ENTRY(test::main_window().setup.file_entry));
                       gtk_dialog_response(GTK_DIALOG(setup), GTK_RESPONSE_CANCEL);
                   },
                   data);
    }
    press_in_dialog(dialog, run.answer->key, run.answer->modifiers);
}

// Types another path and another ssh command into Setup and presses OK.
void type_other_path(GtkWidget* setup, void* data)
{
    auto& run = *static_cast<SetupRun*>(data);
    MainWindow& main = test::main_window();
    ++run.setup_rounds;
    gtk_entry_set_text(GTK_ENTRY(main.setup.file_entry), run.other_path.c_str());
    for (const auto& field : main.setup.fields)
        if (field.value == &SettingsValues::ssh_cmd)
            gtk_entry_set_text(GTK_ENTRY(field.entry), "ssh -v %h");
    respond_to(is_question, answer_setup_question, data);
    gtk_dialog_response(GTK_DIALOG(setup), GTK_RESPONSE_OK);
}

TEST_F(SaveTest, SetupWithAnotherPathAsksSaveDiscardOrCancel)
{
    MainWindow& main = test::main_window();
    const std::string ssh_before = main.settings.values.ssh_cmd;
    for (const Answer* answer : {&CANCEL, &DISCARD, &SAVE}) {
        SCOPED_TRACE(answer->name);
        fs::remove(path_ + "~");
        gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
        main.settings.values.password_file_path = path_;
        main.settings.values.ssh_cmd = ssh_before;
        test::load_fixture({});
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        edit(EDITED);
        ASSERT_EQ(title(), "*Sealkeep");

        SetupRun run;
        run.answer = answer;
        run.other_path = gnupg_.path() + "/other.gpg";
        test::respond_in_nested_loop(type_other_path, &run);
        show_setup_dialog(main.setup);
        ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file); }));
        drain_events();

        EXPECT_EQ(run.question, "The accounts have changes that are not saved.");
        EXPECT_EQ(on_disk(), answer == &SAVE ? EDITED : ORIGINAL) << "a save goes to the file loaded";
        if (answer == &CANCEL) {
            EXPECT_EQ(run.setup_rounds, 2) << "Setup stays open after Cancel";
            EXPECT_EQ(run.entry_after_cancel, run.other_path) << "with what was typed";
            EXPECT_EQ(main.settings.values.password_file_path, path_) << "nothing applied";
            EXPECT_EQ(main.settings.values.ssh_cmd, ssh_before) << "nothing applied";
            EXPECT_TRUE(main.file.unsaved_edits);
            ASSERT_TRUE(test::document());
            EXPECT_EQ(test::document()->plaintext(), EDITED);
            continue;
        }
        EXPECT_EQ(run.setup_rounds, 1);
        EXPECT_EQ(main.settings.values.password_file_path, run.other_path);
        EXPECT_EQ(main.settings.values.ssh_cmd, "ssh -v %h");
        EXPECT_FALSE(main.file.unsaved_edits);
        EXPECT_EQ(title(), "Sealkeep");
        if (answer == &DISCARD) {
            // The discarded edits are not left on show: the prompt offers the new file.
            EXPECT_TRUE(gtk_widget_get_visible(main.prompt.panel));
            EXPECT_TRUE(test::document() == nullptr || test::document()->plaintext().empty());
            EXPECT_FALSE(main.file.loaded_file);
        } else {
            ASSERT_TRUE(test::document());
            EXPECT_EQ(test::document()->plaintext(), EDITED) << "the saved accounts stay shown until Refresh";
        }
        gtk_widget_hide(main.prompt.panel);
    }
    main.settings.values.password_file_path = path_;
    main.settings.values.ssh_cmd = ssh_before;
}

struct Typing {
    int rounds = 0;
    std::string message; // the dialog's note after the first, refused round
};

// Types into the two entries of the passphrase dialog and presses Enter: first two different texts
// (refused; the dialog stays and is answered again), then the same twice.
void type_new_passphrase(GtkWidget* dialog, void* data)
{
    auto& t = *static_cast<Typing*>(data);
    std::vector<GtkWidget*> entries;
    std::vector<GtkWidget*> labels;
    std::vector<GtkWidget*> pending{dialog};
    while (!pending.empty()) {
        GtkWidget* w = pending.back();
        pending.pop_back();
        if (GTK_IS_ENTRY(w))
            entries.push_back(w);
        else if (GTK_IS_LABEL(w))
            labels.push_back(w);
        else if (GTK_IS_CONTAINER(w))
            for (GtkWidget* child : test::child_widgets(w))
                pending.push_back(child);
    }
    if (entries.size() != 2)
        return gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    for (GtkWidget* label : labels)
        if (std::string text = gtk_label_get_text(GTK_LABEL(label)); !text.empty() && !gtk_label_get_mnemonic_widget(GTK_LABEL(label)))
            t.message = text;
    ++t.rounds;
    for (GtkWidget* entry : entries)
        gtk_entry_set_text(GTK_ENTRY(entry), "New Pass 2");
    if (t.rounds == 1) {
        gtk_entry_set_text(GTK_ENTRY(entries[0]), "New Pass 3");
        test::respond_in_nested_loop(type_new_passphrase, data);
    }
    gtk_widget_grab_focus(entries[0]);
    gtk_test_widget_send_key(entries[0], GDK_KEY_Return, GdkModifierType(0));
}

TEST_F(SaveTest, ChangePassphraseAsksTwiceAndSavesWithTheNewOne)
{
    MainWindow& main = test::main_window();
    Typing typing;
    test::respond_in_nested_loop(type_new_passphrase, &typing);
    change_passphrase(main.file);
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file); }));
    EXPECT_EQ(typing.rounds, 2);
    EXPECT_EQ(typing.message, "The two passphrases differ.");
    EXPECT_EQ(gpg_decrypt(path_, "New Pass 2"), ORIGINAL);
    EXPECT_FALSE(gpg_decrypt(path_, PASSPHRASE).has_value());
    EXPECT_EQ(main.file.loaded_file->passphrase.view(), "New Pass 2");
}

// A lock comes while edits are unsaved: it saves them and drops the document. When that save fails, the
// edits must not go with the document: the error says they are kept, the title keeps its mark, and the
// unlock shows them again, unsaved, as edits of the file as it was (a change by someone else is still
// refused). Each way the save can fail, then the unlock and a save.
TEST_F(SaveTest, ALockWhoseSaveFailsKeepsTheEditsForTheUnlock)
{
    MainWindow& main = test::main_window();
    const std::string stand_in_dir = fs::path(path_).parent_path() / "stand-in";
    fs::create_directories(stand_in_dir);
    {
        std::ofstream(stand_in_dir + "/gpg") << "#!/bin/sh\necho 'gpg: simulated failure' >&2\nexit 2\n";
        fs::permissions(stand_in_dir + "/gpg", fs::perms::owner_all);
    }
    const std::string theirs_plaintext = "Theirs;;h;ssh;;u;p\n";
    struct Case {
        const char* how;
        bool changed_by_others; // else gpg fails
    };
    for (const Case& failure : {Case{"gpg fails", false}, Case{"the file changed on disk", true}}) {
        SCOPED_TRACE(failure.how);
        // Each case starts from the file as first loaded.
        gnupg_.encrypt_symmetric(ORIGINAL, PASSPHRASE);
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        gtk_widget_hide(main.prompt.panel);
        edit(EDITED);
        if (failure.changed_by_others) {
            test::GnupgHome other;
            fs::copy_file(other.encrypt_symmetric(theirs_plaintext, PASSPHRASE), path_,
                          fs::copy_options::overwrite_existing);
        }
        const std::string before = on_disk();
        std::string message;
        close_error_keeping_its_text(message);
        {
            const std::string saved_path = std::getenv("PATH");
            if (!failure.changed_by_others)
                setenv("PATH", (stand_in_dir + ":" + saved_path).c_str(), 1);
            lock_window(main);
            EXPECT_FALSE(test::document() && test::document()->accounts() > 0) << "the lock drops the tree";
            ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !message.empty(); }));
            setenv("PATH", saved_path.c_str(), 1);
        }
        EXPECT_NE(message.find("your changes are kept and come back when you unlock"), std::string::npos) << message;
        EXPECT_EQ(on_disk(), before) << "nothing written";
        EXPECT_EQ(title(), "*Sealkeep") << "the edits are still unsaved";
        EXPECT_TRUE(main.file.held_edits);

        // A wrong passphrase first: the edits stay held and marked, so that quitting now would still ask.
        start_load(main, "not the passphrase");
        ASSERT_TRUE(test::wait_for_load());
        EXPECT_TRUE(main.file.held_edits);
        EXPECT_EQ(title(), "*Sealkeep");

        // The unlock.
        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        gtk_widget_hide(main.prompt.panel);
        ASSERT_TRUE(test::document());
        EXPECT_EQ(test::document()->plaintext(), EDITED);
        EXPECT_EQ(title(), "*Sealkeep");
        EXPECT_EQ(test::status_text(), "Your changes from before the lock are back; they are not saved yet.");
        EXPECT_FALSE(main.file.held_edits);

        // The save merges the edits with what the others wrote meanwhile: the others' lines, and ours.
        save_document(main.file);
        ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && !merging() && !main.file.unsaved_edits; }))
            << test::status_text();
        EXPECT_EQ(on_disk(), failure.changed_by_others
                                 ? theirs_plaintext + test::record_line("Cute;;srv9;ssh;;carol;pw-c") + "\n"
                                 : EDITED);
        EXPECT_EQ(title(), "Sealkeep");
    }
}

// Edits made while a save runs are in the document only. A lock then takes the document: they are kept
// for the unlock, as edits of the file that save writes, whether it is written or fails.
TEST_F(SaveTest, EditsMadeWhileASaveRunsOutliveALock)
{
    MainWindow& main = test::main_window();
    const std::string later = EDITED + test::record_line("Dune;;srv10;ssh;;dan;pw-d") + "\n";
    const std::string stand_in_dir = fs::path(path_).parent_path() / "slow";
    fs::create_directories(stand_in_dir);
    gchar* real_gpg = g_find_program_in_path("gpg");
    ASSERT_TRUE(real_gpg);
    const std::string run_gpg = std::string("exec ") + real_gpg + " \"$@\"\n";
    g_free(real_gpg);
    struct Case {
        const char* how;
        std::string gpg; // the stand-in: a second's wait, then the real gpg or a failure
        bool written;
    } cases[] = {
        {"the save is written", "#!/bin/sh\nsleep 1\n" + run_gpg, true},
        {"the save fails", "#!/bin/sh\nsleep 1\necho 'gpg: simulated failure' >&2\nexit 2\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SetUp();
        {
            std::ofstream(stand_in_dir + "/gpg") << c.gpg;
            fs::permissions(stand_in_dir + "/gpg", fs::perms::owner_all);
        }
        // Only a failed save says something.
        std::string message;
        if (!c.written)
            close_error_keeping_its_text(message);
        edit(EDITED);
        const std::string saved_path = std::getenv("PATH");
        setenv("PATH", (stand_in_dir + ":" + saved_path).c_str(), 1);
        save_document(main.file);
        ASSERT_TRUE(save_running(main.file));
        edit(later);
        lock_window(main);
        ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && (c.written || !message.empty()); }));
        setenv("PATH", saved_path.c_str(), 1);
        EXPECT_EQ(on_disk(), c.written ? EDITED : ORIGINAL);
        EXPECT_TRUE(main.file.held_edits);
        EXPECT_EQ(title(), "*Sealkeep");
        if (!c.written) {
            EXPECT_NE(message.find("your changes are kept and come back when you unlock"), std::string::npos)
                << message;
        }

        start_load(main, PASSPHRASE);
        ASSERT_TRUE(test::wait_for_load());
        gtk_widget_hide(main.prompt.panel);
        ASSERT_TRUE(test::document());
        EXPECT_EQ(test::document()->plaintext(), later);
        EXPECT_EQ(title(), "*Sealkeep");
        // They stand on the file as it is now: the save is not refused as a change by someone else.
        save_document(main.file);
        ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file); }));
        EXPECT_EQ(on_disk(), later);
        EXPECT_EQ(title(), "Sealkeep");
    }
}

// Edits a lock kept go when the user discards them: nothing comes back at the unlock.
TEST_F(SaveTest, EditsALockKeptCanBeDiscarded)
{
    MainWindow& main = test::main_window();
    edit(EDITED);
    test::GnupgHome other;
    fs::copy_file(other.encrypt_symmetric("Theirs;;h;ssh;;u;p\n", PASSPHRASE), path_, fs::copy_options::overwrite_existing);
    test::respond_in_nested_loop(
        [](GtkWidget* dialog, void*) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE); }, nullptr);
    lock_window(main);
    ASSERT_TRUE(test::wait_until([&] { return !save_running(main.file) && main.file.held_edits; }));
    // Refresh while locked asks; Discard.
    test::respond_in_nested_loop(
        [](GtkWidget* dialog, void*) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT); }, nullptr);
    refresh_entries(main);
    EXPECT_FALSE(main.file.held_edits);
    EXPECT_EQ(title(), "Sealkeep");
    start_load(main, PASSPHRASE);
    ASSERT_TRUE(test::wait_for_load());
    gtk_widget_hide(main.prompt.panel);
    EXPECT_EQ(test::document()->plaintext(), "Theirs;;h;ssh;;u;p\n");
    EXPECT_FALSE(main.file.unsaved_edits);
}

// What a lock that comes while a dialog is open leaves shown.
struct LockInDialog {
    std::string title;         // of the dialog opened
    bool through_generate;     // the lock comes while the Generate popup is open over it
    int left_open = 0;         // dialogs still shown a second after the lock
};

// Locks; whatever is still shown a second later the lock did not close: counted, then cancelled.
void lock_and_count_left_open(GtkWidget*, void* data)
{
    lock_window(test::main_window());
    g_timeout_add(
        1000,
        [](gpointer data) {
            GListPtr toplevels{gtk_window_list_toplevels()};
            for (GList* window = toplevels.get(); window; window = window->next)
                if (GTK_IS_DIALOG(window->data) && gtk_widget_get_mapped(GTK_WIDGET(window->data))) {
                    ++static_cast<LockInDialog*>(data)->left_open;
                    gtk_dialog_response(GTK_DIALOG(window->data), GTK_RESPONSE_CANCEL);
                }
            return gboolean(FALSE);
        },
        data);
}

GtkWidget* button_labelled(GtkWidget* widget, const char* label)
{
    if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
        return widget;
    if (GTK_IS_CONTAINER(widget))
        for (GtkWidget* child : test::child_widgets(widget))
            if (GtkWidget* found = button_labelled(child, label))
                return found;
    return nullptr;
}

// A lock that comes while a dialog shows account data (the idle time runs out, the screen saver starts)
// closes it as Cancel: nothing of an account stays on a locked screen, and nothing typed is applied to a
// document the lock took away. The Generate popup closes with the dialog under it.
TEST_F(SaveTest, ALockClosesTheDialogsThatShowAccounts)
{
    MainWindow& main = test::main_window();
    struct Case {
        const char* dialog;
        void (*open)(MainWindow&);
        bool through_generate;
    };
    const Case cases[] = {
        {"Edit account", [](MainWindow& m) { edit_account_command(m.editing); }, false},
        {"Edit account", [](MainWindow& m) { edit_account_command(m.editing); }, true},
        {"Change password", [](MainWindow& m) { change_password_command(m.editing); }, false},
        {"Change passphrase", [](MainWindow& m) { change_passphrase(m.file); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + (c.through_generate ? ", Generate open" : ""));
        if (!test::document() || test::document()->accounts() == 0) {
            start_load(main, PASSPHRASE);
            ASSERT_TRUE(test::wait_for_load());
            gtk_widget_hide(main.prompt.panel);
        }
        TreePathPtr user{gtk_tree_path_new_from_string("0:0:0:0:0:0")};
        gtk_tree_view_expand_to_path(main.tree.view, user.get());
        gtk_tree_view_set_cursor(main.tree.view, user.get(), nullptr, FALSE);
        ASSERT_EQ(test::row_text("0:0:0:0:0:0"), "alice");

        LockInDialog seen{"", c.through_generate};
        test::respond_in_nested_loop(
            [](GtkWidget* dialog, void* data) {
                auto* seen = static_cast<LockInDialog*>(data);
                seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
                if (!seen->through_generate) {
                    lock_and_count_left_open(dialog, data);
                    return;
                }
                test::respond_in_nested_loop(&lock_and_count_left_open, data);
                gtk_button_clicked(GTK_BUTTON(button_labelled(dialog, "Ge_nerate")));
            },
            &seen);
        c.open(main);
        test::wait_until([] { return false; }, 2); // the count a second after the lock
        EXPECT_EQ(seen.title, c.dialog);
        EXPECT_EQ(seen.left_open, 0);
        EXPECT_FALSE(main.file.unsaved_edits);
        EXPECT_EQ(on_disk(), ORIGINAL);
        EXPECT_EQ(test::status_text(), "Locked.");
    }
}

TEST_F(SaveTest, RefreshAndLockForgetThePassphrase)
{
    MainWindow& main = test::main_window();
    ASSERT_EQ(main.file.loaded_file->passphrase.view(), PASSPHRASE);
    EXPECT_TRUE(main.file.loaded_file->passphrase.locked()) << "kept in memory that is not swapped out";
    refresh_entries(main);
    EXPECT_FALSE(main.file.loaded_file);
    start_load(main, PASSPHRASE);
    ASSERT_TRUE(test::wait_for_load());
    ASSERT_TRUE(main.file.loaded_file);
    lock_window(main);
    EXPECT_FALSE(main.file.loaded_file);
    gtk_widget_hide(main.prompt.panel);
}

} // namespace
} // namespace sealkeep
