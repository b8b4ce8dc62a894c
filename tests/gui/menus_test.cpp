// The menu bar, the accelerators and the toolbar of the real main window: what each item is, which
// accelerator it has (and that no other exists), and that activating it reaches its action.
#include "core/entry_record.h"
#include "core/settings_values.h"
#include "gui/gui_support.h"
#include "ui/glib_ptr.h"
#include "ui/tree/entry_store.h"
#include "ui/window/main_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace sealkeep {
namespace {

using test::drain_events;

using test::child_widgets;

// Returns the child at this position in the box that fills the window; at() throws when the box
// holds fewer children, so a changed layout fails the test instead of reading past the end.
GtkWidget* window_child(std::size_t index)
{
    return child_widgets(gtk_bin_get_child(GTK_BIN(test::main_window().window))).at(index);
}

GtkWidget* menu_bar()
{
    return window_child(0);
}

GtkWidget* toolbar()
{
    return window_child(2);
}

// Positions of the menus in the menu bar, in the order menu_table() lists them; menu_item() uses
// them as indices.
enum Menu { FILE_MENU, EDIT_MENU, ACTION_MENU, VIEW_MENU, HELP_MENU };

// Separators are children of the submenu too, so indices count them: Quit is FILE_MENU 3 because a
// separator sits at 2, and the forward item is ACTION_MENU 6 because of the separator at 5.
GtkWidget* menu_item(Menu menu, std::size_t index)
{
    GtkWidget* top = child_widgets(menu_bar()).at(menu);
    return child_widgets(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top))).at(index);
}

GtkTreeView* tree_view()
{
    return GTK_TREE_VIEW(GTK_WIDGET(test::main_window().tree.view));
}

// One accelerator found for an item: key and modifiers as stored in the group, its flags, and the
// group that holds its closure. key stays 0 when the closure was found but no key in its group
// points at it.
struct Accel {
    guint key;
    GdkModifierType mods;
    GtkAccelFlags flags;
    GtkAccelGroup* group;
};

// Every accelerator installed on the item's "activate", wherever it lives.
std::vector<Accel> accelerators_of(GtkWidget* item)
{
    // Each closure of the item gets exactly one entry, even one with no key, so a stray closure
    // still makes the count differ from the table's.
    std::vector<Accel> result;
    GListPtr closures{gtk_widget_list_accel_closures(item)};
    for (GList* l = closures.get(); l; l = l->next) {
        auto* closure = static_cast<GClosure*>(l->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        // gtk_accel_group_find stops at the first entry for which the callback returns TRUE; the
        // callback compares each entry's closure pointer with the one passed as data.
        GtkAccelKey* key =
            group ? gtk_accel_group_find(
                        group, [](GtkAccelKey*, GClosure* c, gpointer data) { return gboolean(c == data); }, closure)
                  : nullptr;
        if (key)
            result.push_back({key->accel_key, key->accel_mods, static_cast<GtkAccelFlags>(key->accel_flags), group});
        else
            result.push_back({0, GdkModifierType(0), GtkAccelFlags(0), group});
    }
    return result;
}

std::string cursor_path()
{
    // The path from gtk_tree_view_get_cursor is the caller's to free, so it goes straight into
    // TreePathPtr; no cursor gives an empty string.
    GtkTreePath* raw = nullptr;
    gtk_tree_view_get_cursor(tree_view(), &raw, nullptr);
    TreePathPtr path{raw};
    if (!path)
        return {};
    GCharPtr text{gtk_tree_path_to_string(path.get())};
    return text.get();
}

bool expanded(const char* path)
{
    TreePathPtr p{gtk_tree_path_new_from_string(path)};
    return gtk_tree_view_row_expanded(tree_view(), p.get());
}

// The ancestors are expanded first so the row is visible in the view before the cursor is put on
// it.
void put_cursor(const char* path)
{
    TreePathPtr p{gtk_tree_path_new_from_string(path)};
    gtk_tree_view_expand_to_path(tree_view(), p.get());
    gtk_tree_view_set_cursor(tree_view(), p.get(), nullptr, FALSE);
}

std::string clipboard_text()
{
    // gtk_clipboard_wait_for_text returns null when the clipboard holds no text, and "" is
    // returned then.
    GCharPtr text{gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))};
    return text ? text.get() : "";
}

// Runs a nested main loop in which `start` is called; true when something ended that loop (Quit),
// false when it had to be ended by the guard.
bool ends_main_loop(const std::function<void()>& start)
{
    // Set by the guard, and read after gtk_main returns to tell a Quit by the code under test
    // apart from a timeout.
    bool timed_out = false;
    // start runs from an idle source, so it executes inside the nested gtk_main below; returning
    // FALSE runs it once. The const_cast is only to pass it as a gpointer, and the reference stays
    // valid because gtk_main blocks until the loop ends.
    g_idle_add(
        [](gpointer start) {
            (*static_cast<const std::function<void()>*>(start))();
            return gboolean(FALSE);
        },
        const_cast<std::function<void()>*>(&start));
    // Guard of five seconds: if nothing quits the loop, it marks the timeout and quits, so a
    // failing test cannot hang.
    guint guard = g_timeout_add_seconds(
        5,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            gtk_main_quit();
            return gboolean(FALSE);
        },
        &timed_out);
    gtk_main();
    // When the code under test ended the loop, the guard is still pending and is removed, or it
    // would later quit some other loop and write to this finished frame's flag.
    if (!timed_out)
        g_source_remove(guard);
    return !timed_out;
}

// Three accounts named alice, in tree order A (0:0:0:0:0:0), B (0:0:1:0:0:0), C (1:0:0:0:0:0).
const char* const ROW_A = "0:0:0:0:0:0";
const char* const ROW_B = "0:0:1:0:0:0";
const char* const ROW_C = "1:0:0:0:0:0";

class MenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test writes its command output under the harness's scratch directory; without it
        // the file path cannot be built.
        const char* scratch = std::getenv("SEALKEEP_SCRATCH");
        ASSERT_NE(scratch, nullptr) << "run inside tests/harness/session.sh";
        ran_file_ = std::string(scratch) + "/ran-by-menus";
        // The old output is removed so ran() shows only what this test's commands wrote.
        std::remove(ran_file_.c_str());
        // The command line appends to the file: for account B (Acme;web;srv2;ssh;22;alice;pw-b)
        // %u, %h and %s become alice, srv2 and 22, giving "ran alice@srv2:22".
        test::main_window().settings.values.ssh_cmd = "echo ran %u@%h:%s >> " + ran_file_;
        ASSERT_EQ(test::load_fixture({
                      test::record_line("Acme;web;srv1;ssh;22;alice;pw-a"),
                      test::record_line("Acme;web;srv2;ssh;22;alice;pw-b"),
                      test::record_line("Bolt;db;srv3;ssh;22;alice;pw-c"),
                  }),
                  1);
        // Both paths must reach account rows, named by their user, for ROW_A to ROW_C to mean the
        // three accounts.
        ASSERT_EQ(test::row_text(ROW_A), "alice");
        ASSERT_EQ(test::row_text(ROW_C), "alice");
    }

    void TearDown() override { drain_events(); }

    // Gives an empty string when the file does not exist, that is when no command ran.
    std::string ran() const
    {
        std::ifstream in(ran_file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Events are drained so the search has moved the cursor before the caller reads it.
    static void search_for(const char* text)
    {
        gtk_entry_set_text(GTK_ENTRY(GTK_WIDGET(test::main_window().search.entry)), text);
        drain_events();
    }

    static bool prompt_shown() { return gtk_widget_get_visible(test::main_window().prompt.panel); }
    // Counts top-level rows only: 2 for the fixture, Acme and Bolt, and 0 once the tree is
    // emptied.
    static int top_rows() { return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(test::main_window().tree.model), nullptr); }

    std::string ran_file_;
};

// StockImage: a mnemonic label of its own beside a stock icon.
enum class Kind { Label, Mnemonic, Stock, StockImage, Separator };

// One expected menu item. accel_mods defaults to Control; the Edit menu rows set it to 0 for their
// plain keys (Insert, F2, Delete).
struct ItemRow {
    Kind kind;
    const char* text; // label as given (with its underline) or stock id
    guint accel_key;  // shown beside the item; 0 for none
    GdkModifierType accel_mods = GDK_CONTROL_MASK;
    const char* stock_id = nullptr; // StockImage: its icon
};

struct MenuRow {
    const char* label;
    std::vector<ItemRow> items;
};

// Separators are listed so indices match the real submenus. Ten rows carry a key: Quit, Lock and
// Save, Add, Edit and Delete, Log in, forward and back, and Refresh, which is the total the group
// walk at the end of the next test expects.
const std::vector<MenuRow>& menu_table()
{
    static const std::vector<MenuRow> table{
        {"_File",
         {
             {Kind::Mnemonic, "_Open file", 0},
             {Kind::Stock, "gtk-preferences", 0},
             {Kind::Separator, nullptr, 0},
             {Kind::Stock, "gtk-quit", GDK_KEY_q},
             {Kind::Mnemonic, "_Lock", GDK_KEY_l},
             {Kind::Separator, nullptr, 0},
             {Kind::Stock, "gtk-save", GDK_KEY_s},
             {Kind::Mnemonic, "_Change passphrase…", 0},
             {Kind::Mnemonic, "S_ynchronize", 0},
         }},
        {"_Edit",
         {
             {Kind::StockImage, "_Add account", GDK_KEY_Insert, GdkModifierType(0), "gtk-add"},
             {Kind::StockImage, "_Edit account", GDK_KEY_F2, GdkModifierType(0), "gtk-edit"},
             {Kind::StockImage, "D_uplicate account", 0, GdkModifierType(0), "gtk-copy"},
             {Kind::StockImage, "_Delete", GDK_KEY_Delete, GdkModifierType(0), "gtk-delete"},
             {Kind::Separator, nullptr, 0},
             {Kind::StockImage, "_Change password…", 0, GdkModifierType(0), "gtk-dialog-authentication"},
         }},
        {"_Action",
         {
             {Kind::Label, "Copy command line", 0},
             {Kind::Label, "Copy password", 0},
             {Kind::Label, "Copy password & Execute", 0},
             {Kind::Stock, "gtk-execute", 0},
             {Kind::Label, "Log in", GDK_KEY_Return},
             {Kind::Separator, nullptr, 0},
             {Kind::Stock, "gtk-go-forward", GDK_KEY_n},
             {Kind::Stock, "gtk-go-back", GDK_KEY_p},
         }},
        {"_View",
         {
             {Kind::Label, "Collapse all", 0},
             {Kind::Label, "Expand a little", 0},
             {Kind::Label, "Expand all", 0},
             {Kind::Label, "Unselect all", 0},
             {Kind::Separator, nullptr, 0},
             {Kind::Stock, "gtk-refresh", GDK_KEY_r},
         }},
        {"_Help",
         {
             {Kind::Stock, "gtk-about", 0},
         }},
    };
    return table;
}

TEST_F(MenusTest, MenuBarHoldsEveryItemInOrderWithExactlyItsAccelerators)
{
    ASSERT_TRUE(GTK_IS_MENU_BAR(menu_bar()));
    // All items must share the window's single accelerator group; a second group would let
    // accelerators escape the count below.
    GtkAccelGroup* window_group = nullptr;
    GSList* groups = gtk_accel_groups_from_object(G_OBJECT(test::main_window().window));
    ASSERT_EQ(g_slist_length(groups), 1u);
    window_group = GTK_ACCEL_GROUP(groups->data);

    auto tops = child_widgets(menu_bar());
    ASSERT_EQ(tops.size(), menu_table().size());
    for (std::size_t m = 0; m < tops.size(); ++m) {
        const MenuRow& row = menu_table()[m];
        SCOPED_TRACE(row.label);
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(tops[m])), row.label);
        EXPECT_TRUE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(tops[m])));
        GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops[m]));
        ASSERT_TRUE(GTK_IS_MENU(menu));
        auto items = child_widgets(menu);
        ASSERT_EQ(items.size(), row.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ItemRow& expected = row.items[i];
            GtkWidget* item = items[i];
            SCOPED_TRACE("item " + std::to_string(i) + " " + (expected.text ? expected.text : "separator"));
            // With a file loaded every item is expected to be sensitive, including the ones that
            // need a selection.
            EXPECT_TRUE(gtk_widget_get_sensitive(item));
            switch (expected.kind) {
            case Kind::Separator:
                EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(item));
                break;
            case Kind::Stock:
                // A stock item shows the stock label, so its label is the stock id itself.
                ASSERT_TRUE(GTK_IS_IMAGE_MENU_ITEM(item));
                EXPECT_TRUE(gtk_image_menu_item_get_use_stock(GTK_IMAGE_MENU_ITEM(item)));
                EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), expected.text);
                break;
            // Built with its own mnemonic label and an image taken from a stock id, rather than as
            // a stock item.
            case Kind::StockImage: {
                ASSERT_TRUE(GTK_IS_IMAGE_MENU_ITEM(item));
                EXPECT_FALSE(gtk_image_menu_item_get_use_stock(GTK_IMAGE_MENU_ITEM(item)));
                EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), expected.text);
                EXPECT_TRUE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(item)));
                GtkWidget* image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(item));
                ASSERT_TRUE(GTK_IS_IMAGE(image));
                gchar* stock_id = nullptr;
                gtk_image_get_stock(GTK_IMAGE(image), &stock_id, nullptr);
                EXPECT_STREQ(stock_id, expected.stock_id);
                break;
            }
            case Kind::Label:
            case Kind::Mnemonic:
                EXPECT_FALSE(GTK_IS_IMAGE_MENU_ITEM(item));
                EXPECT_FALSE(GTK_IS_SEPARATOR_MENU_ITEM(item));
                EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), expected.text);
                // Label and Mnemonic differ only in whether the underline in the text is used.
                EXPECT_EQ(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(item)), expected.kind == Kind::Mnemonic);
                break;
            }
            // A stock item made with an accelerator group would carry the stock default (Ctrl+Q for
            // Quit, for one) here and under an accel path; only the table's own may exist.
            EXPECT_EQ(gtk_menu_item_get_accel_path(GTK_MENU_ITEM(item)), nullptr);
            auto accels = accelerators_of(item);
            if (expected.accel_key == 0) {
                EXPECT_TRUE(accels.empty());
                continue;
            }
            // Exactly one: a second binding on the same item would fail here even if the expected
            // one exists.
            ASSERT_EQ(accels.size(), 1u);
            EXPECT_EQ(accels[0].key, expected.accel_key);
            EXPECT_EQ(accels[0].mods, expected.accel_mods);
            // The toolkit locks every accelerator it adds to a widget; what matters is that it is shown.
            EXPECT_TRUE(accels[0].flags & GTK_ACCEL_VISIBLE);
            EXPECT_EQ(accels[0].group, window_group);
        }
    }

    // Walk the whole group: the ten above and nothing else.
    int entries = 0;
    // The callback always returns FALSE so the walk never stops early and visits every entry of
    // the group.
    gtk_accel_group_find(
        window_group,
        [](GtkAccelKey*, GClosure*, gpointer count) {
            ++*static_cast<int*>(count);
            return gboolean(FALSE);
        },
        &entries);
    // Ten is the number of table rows with a key, so any accelerator in the group outside the
    // menus fails here.
    EXPECT_EQ(entries, 10);
}

TEST_F(MenusTest, ToolbarHoldsTheActionLoginAndEditButtons)
{
    GtkWidget* bar = toolbar();
    ASSERT_TRUE(GTK_IS_TOOLBAR(bar));
    // Icons and text both shown, and no overflow arrow, so every button stays reachable at any
    // width.
    EXPECT_EQ(gtk_toolbar_get_style(GTK_TOOLBAR(bar)), GTK_TOOLBAR_BOTH);
    EXPECT_FALSE(gtk_toolbar_get_show_arrow(GTK_TOOLBAR(bar)));
    struct Button {
        const char* stock_id;
        const char* label; // null: the stock label
        const char* tooltip;
    };
    const Button buttons[] = {
        {"gtk-copy", "Copy cmd line", "Copy command line."},
        {"gtk-copy", "Copy passwd", "Copy password."},
        {"gtk-copy", "Copy & Execute", "Copy password and execute command line."},
        {"gtk-execute", nullptr, "Execute command line."},
        {"gtk-connect", "Log in", "Execute command line; Sealkeep answers ssh's password prompt."},
        {"gtk-add", "Add", "Add an account."},
        {"gtk-edit", "Edit", "Edit the selected account."},
        {"gtk-refresh", "Sync", "Synchronize the password file with its git remote: fetch, merge, commit and push."},
    };
    // The first five buttons share their positions with Action menu items 0 to 4; the next test
    // relies on this.
    ASSERT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("button " + std::to_string(i));
        GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
        ASSERT_TRUE(GTK_IS_TOOL_BUTTON(item));
        GtkToolButton* button = GTK_TOOL_BUTTON(item);
        EXPECT_STREQ(gtk_tool_button_get_stock_id(button), buttons[i].stock_id);
        // STREQ treats two null pointers as equal, which checks that Execute keeps its stock
        // label.
        EXPECT_STREQ(gtk_tool_button_get_label(button), buttons[i].label);
        // The tool item hands its tooltip to the button inside it.
        GCharPtr tooltip{gtk_widget_get_tooltip_text(gtk_bin_get_child(GTK_BIN(item)))};
        EXPECT_STREQ(tooltip.get(), buttons[i].tooltip);
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(item)));
    }
}

TEST_F(MenusTest, EntryActionItemsAndButtonsActOnTheSelectedAccount)
{
    struct Case {
        const char* name;
        std::size_t menu_index; // in the Action menu; the toolbar button has the same position
        const char* clipboard;  // what the clipboard holds afterwards
        const char* ran;        // what the command line wrote
    };
    // A null clipboard means the command line itself is expected. Execute and Log in leave the
    // "untouched" marker in place, showing they do not copy.
    const Case cases[] = {
        {"Copy command line", 0, nullptr, ""},
        {"Copy password", 1, "pw-b", ""},
        {"Copy password & Execute", 2, "pw-b", "ran alice@srv2:22\n"},
        {"Execute", 3, "untouched", "ran alice@srv2:22\n"},
        {"Log in", 4, "untouched", "ran alice@srv2:22\n"},
    };
    // The line expected from the ssh_cmd template of SetUp once filled in for account B.
    const std::string command_line = "echo ran alice@srv2:22 >> " + ran_file_;
    for (const Case& c : cases) {
        for (bool by_toolbar : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (by_toolbar ? " (toolbar)" : " (menu)"));
            std::remove(ran_file_.c_str());
            // A marker text, so an action that does not touch the clipboard can be told apart from
            // one that copies.
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "untouched", -1);
            put_cursor(ROW_B);
            if (by_toolbar)
                gtk_button_clicked(GTK_BUTTON(
                    gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar()), c.menu_index)))));
            else
                gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(ACTION_MENU, c.menu_index)));
            // Commands must have finished before the output file is read, or ran() could see it
            // empty.
            EXPECT_TRUE(test::wait_for_commands());
            drain_events();
            EXPECT_EQ(clipboard_text(), c.clipboard ? std::string(c.clipboard) : command_line);
            EXPECT_EQ(ran(), c.ran);
        }
    }
}

TEST_F(MenusTest, StepItemsAndTheirAcceleratorsWalkTheSearchMatches)
{
    struct Case {
        const char* how;
        void (*step)();
        const char* cursor_after; // starting from the first match
    };
    // From A, forward reaches B; back from the first match wraps to the last, C. Ctrl+N and Ctrl+P
    // must behave like the items.
    const Case cases[] = {
        {"forward item", [] { gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(ACTION_MENU, 6))); }, ROW_B},
        {"back item", [] { gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(ACTION_MENU, 7))); }, ROW_C},
        {"Ctrl+N", [] { gtk_accel_groups_activate(G_OBJECT(test::main_window().window), GDK_KEY_n, GDK_CONTROL_MASK); },
         ROW_B},
        {"Ctrl+P", [] { gtk_accel_groups_activate(G_OBJECT(test::main_window().window), GDK_KEY_p, GDK_CONTROL_MASK); },
         ROW_C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Clearing first makes "alice" a change even when a previous case left it in the entry,
        // since setting the same text again does not count as a change, so the cursor returns to
        // the first match.
        search_for("");
        search_for("alice");
        ASSERT_EQ(cursor_path(), ROW_A);
        c.step();
        drain_events();
        EXPECT_EQ(cursor_path(), c.cursor_after);
    }
}

TEST_F(MenusTest, ViewItemsFoldUnfoldAndUnselect)
{
    auto activate = [](std::size_t index) {
        gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(VIEW_MENU, index)));
        drain_events();
    };
    // Accounts sit six levels deep, so "0:0:1:0:0" is the parent of ROW_B and "1:0:0:0:0" that of
    // ROW_C; both expanded means every account shows.
    activate(2); // Expand all
    EXPECT_TRUE(expanded("0:0:1:0:0")) << "every row down to the accounts";
    EXPECT_TRUE(expanded("1:0:0:0:0"));

    activate(0); // Collapse all
    EXPECT_FALSE(expanded("0"));
    EXPECT_FALSE(expanded("1"));

    // Levels one and two open; "0:0:0" is the first row at level three and stays closed.
    activate(1); // Expand a little: the customers and their children open, nothing deeper
    EXPECT_TRUE(expanded("0"));
    EXPECT_TRUE(expanded("0:0"));
    EXPECT_TRUE(expanded("1:0"));
    EXPECT_FALSE(expanded("0:0:0"));

    put_cursor(ROW_B);
    ASSERT_EQ(gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree_view())), 1);
    activate(3); // Unselect all
    EXPECT_EQ(gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree_view())), 0);
    // Unselecting clears the selection but leaves the cursor on B.
    EXPECT_EQ(cursor_path(), ROW_B);
}

TEST_F(MenusTest, RefreshItemAndCtrlRShowThePromptAndEmptyTheTree)
{
    const std::pair<const char*, void (*)()> ways[] = {
        {"item", [] { gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(VIEW_MENU, 5))); }},
        {"Ctrl+R",
         [] { gtk_accel_groups_activate(G_OBJECT(test::main_window().window), GDK_KEY_r, GDK_CONTROL_MASK); }},
    };
    for (const auto& [how, refresh] : ways) {
        SCOPED_TRACE(how);
        // Each way starts from a loaded tree, since the previous refresh emptied it.
        ASSERT_EQ(test::load_fixture({test::record_line("Acme;web;srv1;ssh;22;alice;pw-a")}), 1);
        // The prompt is hidden first, so seeing it afterwards shows the refresh brought it back.
        gtk_widget_hide(test::main_window().prompt.panel);
        refresh();
        drain_events();
        EXPECT_TRUE(prompt_shown());
        EXPECT_EQ(top_rows(), 0);
        EXPECT_EQ(test::main_window().tree.database_loaded, 0);
    }
}

TEST_F(MenusTest, DialogItemsOpenTheirDialogs)
{
    struct Case {
        Menu menu;
        std::size_t index;
        const char* title; // null: the About dialog, whose title the toolkit makes
        bool about;
    };
    const Case cases[] = {
        {FILE_MENU, 0, "Select a new password file", false},
        {FILE_MENU, 1, "Setup", false},
        {HELP_MENU, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title ? c.title : "About");
        struct Seen {
            std::string title;
            bool about = false;
            bool shown = false;
        } seen;
        // The responder is registered before the item is activated, and it cancels whatever dialog
        // opens, recording what it saw.
        test::respond_in_nested_loop(
            [](GtkWidget* dialog, void* data) {
                auto* s = static_cast<Seen*>(data);
                s->shown = true;
                // A window may have no title, so a null title is kept as an empty string.
                s->title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
                s->about = GTK_IS_ABOUT_DIALOG(dialog);
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            },
            &seen);
        gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(c.menu, c.index)));
        drain_events();
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.about, c.about);
        if (c.title) {
            EXPECT_EQ(seen.title, c.title);
        }
    }
    // Cancelled dialogs leave the loaded tree alone.
    EXPECT_EQ(test::main_window().tree.database_loaded, 1);
}

TEST_F(MenusTest, QuitItemAndCtrlQEndTheMainLoop)
{
    // Quit is FILE_MENU 3 because the separator at 2 counts. True from ends_main_loop means the
    // action ended the loop, not the five-second guard.
    EXPECT_TRUE(ends_main_loop([] { gtk_menu_item_activate(GTK_MENU_ITEM(menu_item(FILE_MENU, 3))); }));
    EXPECT_TRUE(ends_main_loop(
        [] { gtk_accel_groups_activate(G_OBJECT(test::main_window().window), GDK_KEY_q, GDK_CONTROL_MASK); }));
}

// Real key presses delivered to the focused entry: the window's accelerators come before the entry's own
// key handling, so they work while the user types a passphrase or a search.
TEST_F(MenusTest, AcceleratorsWorkWhileAnEntryHasTheFocus)
{
    GtkWidget* prompt = test::main_window().prompt.panel;
    gtk_widget_show(prompt);
    drain_events();
    GtkWidget* passphrase_entry = nullptr;
    // Depth-first search of the prompt panel; the first GtkEntry reached is taken as the
    // passphrase entry. Children are pushed in order and taken from the back, so later children
    // are searched first.
    std::vector<GtkWidget*> pending{prompt};
    while (!pending.empty() && !passphrase_entry) {
        GtkWidget* w = pending.back();
        pending.pop_back();
        if (GTK_IS_ENTRY(w))
            passphrase_entry = w;
        else if (GTK_IS_CONTAINER(w))
            for (GtkWidget* child : child_widgets(w))
                pending.push_back(child);
    }
    ASSERT_NE(passphrase_entry, nullptr);
    GtkWidget* search_entry = GTK_WIDGET(test::main_window().search.entry);

    auto press = [](GtkWidget* focus, guint key) {
        gtk_widget_grab_focus(focus);
        drain_events();
        // The focus must be on the entry, or the key press would not test accelerators reaching
        // past it.
        ASSERT_TRUE(gtk_widget_is_focus(focus));
        ASSERT_TRUE(gtk_test_widget_send_key(focus, key, GDK_CONTROL_MASK));
        drain_events();
    };
    const std::pair<const char*, GtkWidget*> focuses[] = {{"passphrase entry", passphrase_entry},
                                                          {"search entry", search_entry}};
    for (const auto& [where, focus] : focuses) {
        SCOPED_TRACE(where);
        search_for("");
        search_for("alice");
        ASSERT_EQ(cursor_path(), ROW_A);
        // From A, Ctrl+N moves to B and Ctrl+P back to A, in the same run.
        press(focus, GDK_KEY_n);
        EXPECT_EQ(cursor_path(), ROW_B);
        press(focus, GDK_KEY_p);
        EXPECT_EQ(cursor_path(), ROW_A);

        gtk_widget_hide(prompt);
        if (focus == passphrase_entry)
            gtk_widget_show(prompt); // the entry can only hold the focus while its panel is shown
        // Two top rows, Acme and Bolt, so zero after the press shows the refresh emptied the tree.
        ASSERT_EQ(top_rows(), 2);
        press(focus, GDK_KEY_r);
        EXPECT_TRUE(prompt_shown());
        EXPECT_EQ(top_rows(), 0);
        // The fixture is loaded again for the Ctrl+Q check and for the next focus.
        ASSERT_EQ(test::load_fixture({test::record_line("Acme;web;srv1;ssh;22;alice;pw-a"),
                                      test::record_line("Acme;web;srv2;ssh;22;alice;pw-b"),
                                      test::record_line("Bolt;db;srv3;ssh;22;alice;pw-c")}),
                  1);

        // The pointer is copied to a plain variable because a structured binding cannot be
        // captured by a lambda in C++17.
        GtkWidget* focused = focus;
        EXPECT_TRUE(ends_main_loop([focused] {
            gtk_widget_grab_focus(focused);
            gtk_test_widget_send_key(focused, GDK_KEY_q, GDK_CONTROL_MASK);
        }));
    }
}

} // namespace
} // namespace sealkeep
