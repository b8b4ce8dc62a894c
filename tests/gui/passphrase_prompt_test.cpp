// The passphrase prompt: its layout, focus, the show toggle, Cancel, and a real load through gpg.
#include "gui/gui_support.h"

#include "core/record_reader.h"
#include "core/settings_values.h"
#include "ui/tree/entry_store.h"
#include "ui/window/document_events.h"
#include "ui/window/main_window.h"

#include <gtest/gtest.h>

namespace sealkeep {
namespace {

// Picks a widget by its position among the box's children, so each field of Prompt below depends
// on the order in which the panel packs its widgets.
GtkWidget* child(GtkWidget* box, int index)
{
    return test::child_widgets(box).at(index);
}

// Reads the live panel of the test window when the fixture is built: row 0 is the reason label,
// row 1 the fixed label, row 2 holds the entry and the show toggle, row 3 holds a spacer, OK and
// Cancel.
struct Prompt {
    GtkWidget* panel = test::main_window().prompt.panel;
    GtkWidget* reason = child(panel, 0);
    GtkWidget* label = child(panel, 1);
    GtkWidget* entry = child(child(panel, 2), 0);
    GtkWidget* toggle = child(child(panel, 2), 1);
    GtkWidget* ok = child(child(panel, 3), 1);
    GtkWidget* cancel = child(child(panel, 3), 2);
};

class PassphrasePrompt : public ::testing::Test {
protected:
    // Hiding before showing makes the show take effect even when the panel was already visible, so
    // its show-time handling runs. Draining events lets the focus changes settle before the test
    // body looks at them.
    void SetUp() override
    {
        clear_document(test::main_window());
        gtk_entry_set_text(GTK_ENTRY(p.entry), "");
        gtk_widget_hide(p.panel);
        gtk_widget_show(p.panel);
        test::drain_events();
    }
    // Clearing here as well means a later suite does not inherit rows this suite loaded.
    void TearDown() override { clear_document(test::main_window()); }

    // A null parent counts only the rows at the model's top level.
    int top_rows() { return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(test::main_window().tree.model), nullptr); }

    // Built with the fixture, before SetUp runs, from the window's prompt widgets.
    Prompt p;
};

TEST_F(PassphrasePrompt, LayoutMatchesTheDesign)
{
    EXPECT_TRUE(GTK_IS_VBOX(p.panel));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(p.panel)), 2);
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(p.panel)), 2u);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p.label)), "Please enter your PGP Passphrase:");
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(p.entry)));
    EXPECT_TRUE(GTK_IS_TOGGLE_BUTTON(p.toggle));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p.toggle)));
    // No label text on the toggle: it shows no words.
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(p.toggle)), nullptr);
    // The spacer comes first in the button row and expands and fills, which pushes OK and Cancel
    // to the far side.
    GtkWidget* spacer = child(child(p.panel, 3), 0);
    EXPECT_TRUE(GTK_IS_ALIGNMENT(spacer));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(p.ok)), GTK_STOCK_OK);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(p.cancel)), GTK_STOCK_CANCEL);
    gboolean expand, fill;
    guint padding;
    GtkPackType type;
    // All four out-pointers must be given, even though only the padding is checked here.
    gtk_box_query_child_packing(GTK_BOX(p.panel), p.label, &expand, &fill, &padding, &type);
    EXPECT_EQ(padding, 2u);
    gtk_box_query_child_packing(GTK_BOX(child(p.panel, 2)), p.entry, &expand, &fill, &padding, &type);
    EXPECT_TRUE(expand && fill);
    gtk_box_query_child_packing(GTK_BOX(child(p.panel, 3)), spacer, &expand, &fill, &padding, &type);
    EXPECT_TRUE(expand && fill);
    EXPECT_FALSE(gtk_widget_get_visible(p.reason)) << "a load's prompt says nothing more";
}

// A merge that needs the passphrase says why above the entry; the next load's prompt does not, and
// Cancel tells the one who asked.
TEST_F(PassphrasePrompt, AMergesPromptSaysWhyAndALoadsDoesNot)
{
    sealkeep::PassphrasePrompt& prompt = test::main_window().prompt;
    int cancelled = 0;
    // The window's own handler is kept and restored at the end. The checks in between are EXPECTs,
    // which do not return early, so the restore always runs.
    auto kept = prompt.cancelled;
    prompt.cancelled = [&cancelled] { ++cancelled; };
    ask_passphrase_for(prompt, "The password file was changed on disk.");
    EXPECT_TRUE(gtk_widget_get_visible(p.reason));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p.reason)), "The password file was changed on disk.");
    gtk_button_clicked(GTK_BUTTON(p.cancel));
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(gtk_widget_get_visible(p.panel));
    // Asked again with no reason given, the reason label shown for the merge must be hidden again.
    ask_passphrase_again(prompt);
    EXPECT_TRUE(gtk_widget_get_visible(p.panel));
    EXPECT_FALSE(gtk_widget_get_visible(p.reason));
    prompt.cancelled = kept;
}

// Focusing an entry selects its text (and offers it as PRIMARY): the panel comes up empty, so nothing
// of a passphrase is ever selected, whatever the entry held before.
TEST_F(PassphrasePrompt, ShowingThePanelFocusesTheEmptyEntryWithNothingSelected)
{
    struct Case {
        const char* name;
        bool typed_while_shown;
    } cases[] = {{"typed while shown", true}, {"set while hidden", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus is moved away first, so a focused entry afterwards proves that showing the panel
        // took focus.
        gtk_widget_grab_focus(GTK_WIDGET(test::main_window().search.entry));
        if (c.typed_while_shown)
            gtk_entry_set_text(GTK_ENTRY(p.entry), "typed before");
        gtk_widget_hide(p.panel);
        if (!c.typed_while_shown)
            gtk_entry_set_text(GTK_ENTRY(p.entry), "typed before");
        gtk_widget_show(p.panel);
        test::drain_events();
        EXPECT_TRUE(gtk_widget_has_focus(p.entry));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "");
        // Returns FALSE when no text is selected.
        EXPECT_FALSE(gtk_editable_get_selection_bounds(GTK_EDITABLE(p.entry), nullptr, nullptr));
    }
}

TEST_F(PassphrasePrompt, ToggleShowsAndMasksAndIsTurnedOffByHiding)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.toggle), TRUE);
    EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(p.entry)));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.toggle), FALSE);
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(p.entry)));
    // A shown passphrase is never left shown for the next time the prompt comes up.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.toggle), TRUE);
    // Hiding with the toggle on must turn it off and mask the entry again. The show that follows
    // must not turn it back on.
    gtk_widget_hide(p.panel);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p.toggle)));
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(p.entry)));
    gtk_widget_show(p.panel);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p.toggle)));
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(p.entry)));
}

TEST_F(PassphrasePrompt, CancelHidesThePanelAndForgetsWhatWasTyped)
{
    // One record is loaded, so the tree can be checked after Cancel to see that it still holds
    // exactly that row.
    test::load_fixture({test::record_line("A;;srv;ssh;;u;p")});
    gtk_entry_set_text(GTK_ENTRY(p.entry), "half typed");
    gtk_button_clicked(GTK_BUTTON(p.cancel));
    EXPECT_FALSE(gtk_widget_get_visible(p.panel));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "");
    // The tree is left as it was.
    EXPECT_EQ(top_rows(), 1);
    EXPECT_EQ(test::main_window().tree.database_loaded, 1);
    gtk_widget_show(p.panel);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "");
}

// Enter and OK are the same confirmation; each loads the real encrypted file through gpg.
TEST_F(PassphrasePrompt, ConfirmingLoadsTheFileThenHidesAndFocusesTheSearch)
{
    // Enter runs first, then OK. Each pass gets a fresh gpg home and a newly encrypted file, so
    // the passes do not share state.
    for (bool by_ok : {false, true}) {
        SCOPED_TRACE(by_ok ? "OK" : "Enter");
        test::GnupgHome home;
        test::main_window().settings.values.password_file_path =
            home.encrypt_symmetric("customer=A;group=;server=srv;service=ssh;serviceplus=;"
                                   "user=root;password=pw\n",
                                   "right one");
        gtk_widget_show(p.panel);
        gtk_entry_set_text(GTK_ENTRY(p.entry), "right one");
        if (by_ok)
            gtk_button_clicked(GTK_BUTTON(p.ok));
        else
            gtk_widget_activate(p.entry);
        // The passphrase left the entry the moment it was confirmed, not when the load ended.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "");
        // ASSERT stops this test if the load never ends, because the checks after it would be
        // meaningless.
        ASSERT_TRUE(test::wait_for_load());
        EXPECT_EQ(test::main_window().tree.database_loaded, 1);
        // The path 0:0:0:0 is the first child at each of four levels. Its text "root" is the user
        // field of the one record in the file.
        EXPECT_EQ(test::row_text("0:0:0:0"), "root");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "");
        EXPECT_FALSE(gtk_widget_get_visible(p.panel));
        EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(test::main_window().search.entry)));
    }
}

TEST_F(PassphrasePrompt, AFailedLoadLeavesTheTreeEmptyAndAsksAgain)
{
    struct Case {
        const char* name;
        const char* typed;
    } cases[] = {{"wrong passphrase", "wrong"}, {"empty passphrase", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GnupgHome home;
        test::main_window().settings.values.password_file_path =
            home.encrypt_symmetric("customer=A;group=;server=s;service=ssh;serviceplus=;"
                                   "user=u;password=p\n",
                                   "secret");
        // A row is loaded before the failed attempt, so the empty tree at the end shows that the
        // failure cleared it, not that nothing was ever loaded.
        test::load_fixture({test::record_line("Old;;srv;ssh;;u;p")});
        gtk_widget_show(p.panel);
        gtk_entry_set_text(GTK_ENTRY(p.entry), c.typed);
        gtk_widget_activate(p.entry);
        ASSERT_TRUE(test::wait_for_load());
        // Zero after the failure, even though the fixture loaded a document just before.
        EXPECT_EQ(test::main_window().tree.database_loaded, 0);
        EXPECT_EQ(top_rows(), 0);
        // A passphrase gpg refused brings the prompt back, empty and ready for another try.
        EXPECT_TRUE(gtk_widget_get_visible(p.panel));
        EXPECT_TRUE(gtk_widget_has_focus(p.entry));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "");
    }
}

} // namespace
} // namespace sealkeep
