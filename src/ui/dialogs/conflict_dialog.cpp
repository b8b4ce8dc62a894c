// The conflicts dialog: a list whose rows are only numbers into the conflicts; every text is made as the
// row is drawn, so no password is copied into the list, and the cells let go of what they drew at the end.
#include "ui/dialogs/conflict_dialog.h"

#include "ui/glib_ptr.h"
#include "ui/i18n.h"
#include "ui/lock/lock.h"

#include <algorithm>

namespace sealkeep {

namespace {

// The model's only column: each row holds just its position in the conflicts, and draw_text and
// draw_side look everything else up through ConflictDialog when the row is drawn.
enum { COLUMN_INDEX, COLUMN_COUNT };

// Which text a column draws, kept on the column as "text" object data by add_text_column;
// TEXT_CUSTOMER to TEXT_USER follow the key's indices 0 to 5.
enum Text {
    TEXT_CUSTOMER,
    TEXT_GROUP,
    TEXT_SERVER,
    TEXT_SERVICE,
    TEXT_DETAIL,
    TEXT_USER,
    TEXT_OURS,
    TEXT_THEIRS,
    TEXT_COMBINED
};

// Tests find the dialog's parts by these names.
constexpr const char* SHOW_PASSWORDS = "show-passwords";
constexpr const char* ALL_OURS = "all-mine";
constexpr const char* ALL_THEIRS = "all-theirs";
// The smallest size the dialog opens with; wider when its rows need it.
constexpr int DIALOG_WIDTH = 760;
// Only the width grows with the rows; the list scrolls within this height.
constexpr int DIALOG_HEIGHT = 320;

// State shared by every callback of the dialog. It lives on choose_merge_sides' stack;
// gtk_dialog_run blocks there until a response, and the dialog is destroyed before it returns.
// sides has one entry per conflict at the same index as its row.
struct ConflictDialog {
    const std::vector<MergeConflict>* conflicts = nullptr;
    std::vector<MergeSide> sides;
    GtkWidget* view = nullptr;
    GtkToggleButton* show = nullptr;
    std::vector<GtkCellRenderer*> text_cells;
};

// N_ only marks the names for translation; names_changed translates them with _ where they are
// used. Their order is the key's: index 1 is the group, index 4 the detail.
const char* const NAME_FIELDS[] = {N_("customer"), N_("group"), N_("server"), N_("service"), N_("detail"), N_("user")};

// "user admin, server srv2, ": the names in `to` that differ from `from`.
std::string names_changed(const std::array<std::string, 6>& from, const std::array<std::string, 6>& to)
{
    // Each differing field adds "name value, " in key order, so from {"", "", "srv1", …, "root"}
    // to {"", "", "srv2", …, "admin"} gives "server srv2, user admin, "; identical keys give an
    // empty string, and callers rely on the trailing ", ".
    std::string text;
    for (std::size_t i = 0; i < from.size(); ++i)
        if (to[i] != from[i])
            text.append(_(NAME_FIELDS[i])).append(" ").append(to[i]).append(", ");
    return text;
}

// What a side did; `renamed` lists the names it changed, if any.
std::string what_was_done(SideChange change, const std::string& password, bool account, bool show,
                          const std::string& renamed)
{
    // Stands in for any password while Show passwords is off.
    const char* hidden = "••••••";
    // A line that is no account can only be deleted or changed; the text shown after "changed the
    // line to" is the password argument.
    if (!account) {
        if (change == SideChange::Deleted)
            return _("deleted the line");
        return std::string(_("changed the line to: ")) + (show ? password : hidden);
    }
    switch (change) {
    case SideChange::Unchanged:
        return _("kept it");
    case SideChange::Added:
        return std::string(_("added it, password: ")) + (show ? password : hidden);
    case SideChange::Deleted:
        return _("deleted it");
    case SideChange::PasswordChanged:
        return std::string(_("changed the password to: ")) + (show ? password : hidden);
    case SideChange::OtherFieldsChanged:
        if (!renamed.empty())
            return std::string(_("renamed it: ")) + renamed.substr(0, renamed.size() - 2);
        return _("changed other fields");
    case SideChange::PasswordAndOtherChanged:
        if (!renamed.empty())
            return std::string(_("renamed it: ")) + renamed + _("password: ") + (show ? password : hidden);
        return std::string(_("changed other fields and the password to: ")) + (show ? password : hidden);
    }
    // Reached only by a value outside the enumerators.
    return {};
}

// The combination as it differs from the row's names (theirs), and its password.
std::string what_both_keep(const MergeConflict& conflict, bool show)
{
    // A row with no combination shows an empty cell, and draw_side hides its Both radio.
    if (!conflict.combinable)
        return {};
    // Compared with conflict.key, the names the row shows, so only what the combination changes is
    // listed, e.g. "user admin, password: ••••••".
    return names_changed(conflict.key, conflict.combined_key) + _("password: ") +
           (show ? conflict.combined_password : "••••••");
}

// g_utf8_make_valid replaces invalid byte sequences, so GTK is only ever given UTF-8, whatever the
// file held.
std::string valid(const std::string& text)
{
    GCharPtr checked{g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()))};
    return checked.get();
}

void draw_text(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
               gpointer data)
{
    // data is the ConflictDialog passed to gtk_tree_view_column_set_cell_data_func in
    // add_text_column.
    const auto& d = *static_cast<const ConflictDialog*>(data);
    gint index = 0;
    gtk_tree_model_get(model, iter, COLUMN_INDEX, &index, -1);
    const MergeConflict& conflict = (*d.conflicts)[static_cast<std::size_t>(index)];
    // The toggle is read on every draw, so on_show_toggled only has to queue a redraw.
    const bool show = gtk_toggle_button_get_active(d.show);
    const auto which = static_cast<Text>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), "text")));
    std::string text;
    switch (which) {
    case TEXT_CUSTOMER:
        // For a line that is no account, the Customer column carries the placeholder and the other
        // name columns stay empty.
        text = conflict.account ? conflict.key[0] : std::string(_("(a line that is no account)"));
        break;
    case TEXT_GROUP:
        text = conflict.account ? conflict.key[1] : "";
        break;
    case TEXT_SERVER:
        text = conflict.account ? conflict.key[2] : "";
        break;
    case TEXT_SERVICE:
        text = conflict.account ? conflict.key[3] : "";
        break;
    case TEXT_DETAIL:
        text = conflict.account ? conflict.key[4] : "";
        break;
    case TEXT_USER:
        text = conflict.account ? conflict.key[5] : "";
        break;
    case TEXT_OURS:
        text = what_was_done(conflict.ours, conflict.ours_password, conflict.account, show,
                             names_changed(conflict.base_key, conflict.ours_key));
        break;
    case TEXT_THEIRS:
        text = what_was_done(conflict.theirs, conflict.theirs_password, conflict.account, show,
                             names_changed(conflict.base_key, conflict.key));
        break;
    case TEXT_COMBINED:
        text = what_both_keep(conflict, show);
        break;
    }
    // The renderer keeps this text after drawing, which is why choose_merge_sides blanks the cells
    // at the end.
    g_object_set(renderer, "text", valid(text).c_str(), nullptr);
}

void draw_side(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
               gpointer data)
{
    const auto& d = *static_cast<const ConflictDialog*>(data);
    gint index = 0;
    gtk_tree_model_get(model, iter, COLUMN_INDEX, &index, -1);
    // draw_side is handed the column, so the side is read from the column's data; on_side_toggled
    // is handed the renderer, which carries the same value.
    const auto side = static_cast<MergeSide>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), "side")));
    gtk_cell_renderer_toggle_set_active(GTK_CELL_RENDERER_TOGGLE(renderer),
                                        d.sides[static_cast<std::size_t>(index)] == side);
    // Only a row that offers a combination can take it.
    if (side == MergeSide::Combined)
        g_object_set(renderer, "visible", (*d.conflicts)[static_cast<std::size_t>(index)].combinable, nullptr);
}

void on_side_toggled(GtkCellRendererToggle* renderer, gchar* path, ConflictDialog* d)
{
    // For a flat list store the path is the row number as text, e.g. "3"; it is checked against
    // sides before indexing.
    const gint index = static_cast<gint>(g_ascii_strtoll(path, nullptr, 10));
    if (index < 0 || static_cast<std::size_t>(index) >= d->sides.size())
        return;
    const auto side = static_cast<MergeSide>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer), "side")));
    // A hidden Both radio must not be chosen for a row with no combination.
    if (side == MergeSide::Combined && !(*d->conflicts)[static_cast<std::size_t>(index)].combinable)
        return;
    d->sides[static_cast<std::size_t>(index)] = side;
    // Every radio of the row reads sides when drawn, so a redraw clears the one no longer chosen.
    gtk_widget_queue_draw(d->view);
}

void choose_all(ConflictDialog& d, MergeSide side)
{
    // Its callers pass only Ours or Theirs, so Combined is never set in bulk and no row without a
    // combination gets it.
    std::fill(d.sides.begin(), d.sides.end(), side);
    gtk_widget_queue_draw(d.view);
}

void on_all_ours(GtkButton*, ConflictDialog* d)
{
    choose_all(*d, MergeSide::Ours);
}

void on_all_theirs(GtkButton*, ConflictDialog* d)
{
    choose_all(*d, MergeSide::Theirs);
}

void on_show_toggled(GtkToggleButton*, ConflictDialog* d)
{
    // All texts are rebuilt in draw_text, which reads the toggle; nothing else needs updating.
    gtk_widget_queue_draw(d->view);
}

// Whether any account in conflict has this name (its group, its service detail) set: a column of them is
// what tells apart accounts that are alike in the others, such as one user on ports 22 and 2222.
bool any_name(const std::vector<MergeConflict>& conflicts, std::size_t key)
{
    // Lines that are no account are skipped: their keys are not shown.
    return std::any_of(conflicts.begin(), conflicts.end(),
                       [key](const MergeConflict& conflict) { return conflict.account && !conflict.key[key].empty(); });
}

void add_text_column(ConflictDialog& d, const char* title, Text which, bool shown = true)
{
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, title);
    gtk_tree_view_column_pack_start(column, renderer, TRUE);
    g_object_set_data(G_OBJECT(column), "text", GINT_TO_POINTER(which));
    gtk_tree_view_column_set_cell_data_func(column, renderer, draw_text, &d, nullptr);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_column_set_visible(column, shown);
    gtk_tree_view_append_column(GTK_TREE_VIEW(d.view), column);
    // Kept so the cells can be blanked after gtk_dialog_run returns, while the dialog still
    // exists.
    d.text_cells.push_back(renderer);
}

void add_side_column(ConflictDialog& d, const char* title, MergeSide side)
{
    GtkCellRenderer* renderer = gtk_cell_renderer_toggle_new();
    gtk_cell_renderer_toggle_set_radio(GTK_CELL_RENDERER_TOGGLE(renderer), TRUE);
    // The same side is stored twice: on the renderer for the toggled signal and on the column for
    // the cell data function.
    g_object_set_data(G_OBJECT(renderer), "side", GINT_TO_POINTER(static_cast<int>(side)));
    g_signal_connect(renderer, "toggled", G_CALLBACK(on_side_toggled), &d);
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, title);
    gtk_tree_view_column_pack_start(column, renderer, FALSE);
    g_object_set_data(G_OBJECT(column), "side", GINT_TO_POINTER(static_cast<int>(side)));
    gtk_tree_view_column_set_cell_data_func(column, renderer, draw_side, &d, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(d.view), column);
}

} // namespace

std::optional<std::vector<MergeSide>> choose_merge_sides(GtkWindow* parent, const std::vector<MergeConflict>& conflicts,
                                                         const std::string& file_name)
{
    // Every handler is given &d; it stays valid because gtk_dialog_run blocks below until a
    // response.
    ConflictDialog d;
    d.conflicts = &conflicts;
    // Theirs stands unless the user says otherwise: it is what the others already have.
    d.sides.assign(conflicts.size(), MergeSide::Theirs);

    GtkWidget* dialog = gtk_dialog_new_with_buttons(_("Merge conflicts"), parent, GTK_DIALOG_MODAL, GTK_STOCK_CANCEL,
                                                    GTK_RESPONSE_CANCEL, _("_Merge"), GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    close_on_lock(dialog);
    GtkWidget* box = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);

    GCharPtr intro{g_strdup_printf(
        P_("You and someone else changed this account of %s in different ways. Choose whose version to keep.",
           "You and someone else changed these accounts of %s in different ways. Choose whose version to keep.",
           conflicts.size()),
        valid(file_name).c_str())};
    GtkWidget* label = gtk_label_new(intro.get());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);

    // Row i holds the int i, tying each row to conflicts[i] and sides[i].
    GtkListStore* store = gtk_list_store_new(COLUMN_COUNT, G_TYPE_INT);
    for (std::size_t i = 0; i < conflicts.size(); ++i) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, COLUMN_INDEX, static_cast<gint>(i), -1);
    }
    d.view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference to the store; dropping ours lets the store go with the
    // view.
    g_object_unref(store);
    gtk_widget_set_name(d.view, "conflicts");
    GtkWidget* show = gtk_check_button_new_with_mnemonic(_("_Show passwords"));
    gtk_widget_set_name(show, SHOW_PASSWORDS);
    d.show = GTK_TOGGLE_BUTTON(show);
    g_signal_connect(show, "toggled", G_CALLBACK(on_show_toggled), &d);
    add_text_column(d, _("Customer"), TEXT_CUSTOMER);
    // Group and Detail are shown only when some account in conflict has that name set.
    add_text_column(d, _("Group"), TEXT_GROUP, any_name(conflicts, 1));
    add_text_column(d, _("Server"), TEXT_SERVER);
    add_text_column(d, _("Service"), TEXT_SERVICE);
    add_text_column(d, _("Detail"), TEXT_DETAIL, any_name(conflicts, 4));
    add_text_column(d, _("User"), TEXT_USER);
    add_text_column(d, _("You"), TEXT_OURS);
    add_side_column(d, _("Mine"), MergeSide::Ours);
    add_text_column(d, _("The file"), TEXT_THEIRS);
    // Each side's text is followed by its radio: You and Mine, The file and Theirs, then Both
    // changes and Both when offered.
    add_side_column(d, _("Theirs"), MergeSide::Theirs);
    // A third answer where keeping one side whole would lose a change of the other's.
    if (std::any_of(conflicts.begin(), conflicts.end(), [](const MergeConflict& c) { return c.combinable; })) {
        add_text_column(d, _("Both changes"), TEXT_COMBINED);
        add_side_column(d, _("Both"), MergeSide::Combined);
    }
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), d.view);
    gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
    // Wide enough for a whole row, Theirs included, where the screen allows: a choice scrolled out of
    // sight is easily missed.
    GtkRequisition wanted;
    gtk_widget_size_request(d.view, &wanted);
    // Example: a 1920-pixel screen gives room 1728; a view wanting 1000 opens at 1040, one wanting
    // 500 at the minimum 760, one wanting 2000 at 1728.
    const int room = gdk_screen_get_width(gtk_window_get_screen(GTK_WINDOW(dialog))) * 9 / 10;
    const int width = std::max(DIALOG_WIDTH, std::min(wanted.width + 40, room));
    gtk_window_set_default_size(GTK_WINDOW(dialog), width, DIALOG_HEIGHT);

    GtkWidget* row = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(row), show, FALSE, FALSE, 0);
    GtkWidget* all_theirs = gtk_button_new_with_mnemonic(_("All _theirs"));
    gtk_widget_set_name(all_theirs, ALL_THEIRS);
    g_signal_connect(all_theirs, "clicked", G_CALLBACK(on_all_theirs), &d);
    gtk_box_pack_end(GTK_BOX(row), all_theirs, FALSE, FALSE, 0);
    GtkWidget* all_ours = gtk_button_new_with_mnemonic(_("_All mine"));
    gtk_widget_set_name(all_ours, ALL_OURS);
    g_signal_connect(all_ours, "clicked", G_CALLBACK(on_all_ours), &d);
    gtk_box_pack_end(GTK_BOX(row), all_ours, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);

    gtk_widget_show_all(dialog);
    // Blocks in a nested main loop until a button is pressed or the window closes; any response
    // but OK, a close among them, returns nullopt below.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The cells keep the last text they drew, a password among them perhaps.
    for (GtkCellRenderer* cell : d.text_cells)
        g_object_set(cell, "text", "", nullptr);
    gtk_widget_destroy(dialog);
    if (response != GTK_RESPONSE_OK)
        return std::nullopt;
    // sides[i] is the choice for conflicts[i]; untouched rows keep Theirs.
    return d.sides;
}

} // namespace sealkeep
