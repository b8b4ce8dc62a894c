// The Edit menu's commands. The document never changes while it is shown: each edit builds a new one from
// the old one's lines (in the core), and the window shows it in place of the old one. A dialog runs a main
// loop of its own, and by its answer another document may be shown (a follow, a merge, an unlock): the
// accounts it was opened on are held by who they are, and the answer goes to them there.
#include "ui/actions/account_edits.h"

#include "core/account_identity.h"
#include "core/held_account.h"
#include "core/text_encoding.h"
#include "ui/dialogs/conflict_dialog.h"
#include "ui/dialogs/account_dialog.h"
#include "ui/dialogs/password_change_dialog.h"
#include "ui/glib_ptr.h"
#include "ui/i18n.h"
#include "ui/settings/window_settings.h"
#include "ui/status/status_row.h"
#include "ui/tree/account_model.h"
#include "ui/tree/edited_tree.h"
#include "ui/tree/entry_store.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace sealkeep {

namespace {

constexpr std::uint32_t NONE = Document::NONE;

// The record lines of the accounts the view shows under a row (the row's own, for a user row). A filter
// that hides some accounts keeps them out: what is not shown is not touched. Rows a filter still holds
// back from its view are in: they are shown a moment later.
void collect_lines(GtkTreeModel* model, std::uint32_t row, const Document& document, std::vector<std::uint32_t>& lines)
{
    if (is_user_row(document, row))
        lines.push_back(line_of_row(document, row));
    for (std::uint32_t n = 0, child; (child = account_model_shown_child(model, row, n)) != Document::NONE; ++n)
        collect_lines(model, child, document, lines);
}

std::vector<std::uint32_t> lines_under_selection(const AccountEditing& editing, const Document& document)
{
    std::vector<std::uint32_t> lines;
    for (std::uint32_t row : selected_tree_rows(editing.tree))
        collect_lines(editing.tree.model, row, document, lines);
    // A row and its ancestor may both be selected.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// The account the first selected row stands for: its own record (a user row, or a server row with root's
// shortcut); NONE for a row without one.
std::uint32_t selected_account_line(const AccountEditing& editing, const Document& document)
{
    const auto rows = selected_tree_rows(editing.tree);
    return rows.empty() ? NONE : line_of_row(document, rows.front());
}

// What a new account starts with: the values above and at the first selected row, so that Add on a
// server row makes another account on that server.
AccountText values_at_selection(const AccountEditing& editing, const Document& document)
{
    AccountText text;
    const auto rows = selected_tree_rows(editing.tree);
    if (rows.empty())
        return text;
    const std::uint32_t selected = rows.front();
    std::uint32_t leaf = selected;
    while (document.child_count(leaf) > 0)
        leaf = document.child(leaf, 0);
    const std::uint32_t line = line_of_row(document, leaf);
    if (line == NONE)
        return text;
    const auto record = parse_record_line(document.line_bytes(document.lines()[line]));
    if (!record)
        return text;
    AccountText shown = account_text_of(*record);
    // The levels the line's rows stand at, from the top: an empty group or service detail has no row.
    std::vector<AccountField> levels{FIELD_CUSTOMER};
    if (!record->group.empty())
        levels.push_back(FIELD_GROUP);
    levels.insert(levels.end(), {FIELD_SERVER, FIELD_SERVICE});
    if (!record->serviceplus.empty())
        levels.push_back(FIELD_SERVICEPLUS);
    const std::size_t depth = document.rows()[selected].depth;
    const AccountField deepest = depth < levels.size() ? levels[depth] : FIELD_SERVICEPLUS;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(deepest); ++i)
        text.value[i] = shown.value[i];
    return text;
}

bool refuse_when_not_editable(const AccountEditing& editing)
{
    if (can_edit(editing))
        return false;
    // Deliberately quiet while a load runs: the status bar shows its progress.
    if (!editing.load_running())
        editing.status.say(_("Nothing is loaded to edit."));
    return true;
}

bool ask_delete(const AccountEditing& editing, std::size_t count)
{
    GtkWidget* dialog = gtk_message_dialog_new(
        editing.parent(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, P_("Delete %zu account?", "Delete %zu accounts?", count), count);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_DELETE, GTK_RESPONSE_OK,
                           nullptr);
    // Enter keeps them: deleting takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK && dialog;
    if (dialog) {
        g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
        gtk_widget_destroy(dialog);
    }
    return yes;
}

// Said when a dialog's answer finds no document to apply to: a load started, or a lock came, while it was open.
void say_not_applied(const AccountEditing& editing)
{
    editing.status.say(editing.load_running()
                           ? _("Not changed: the file is being loaded again. Try once it is shown.")
                           : _("Not changed: the accounts went with the lock. Try again once unlocked."));
}

std::vector<HeldAccount> hold_accounts(const Document& document, const std::vector<std::uint32_t>& lines)
{
    std::vector<HeldAccount> held;
    held.reserve(lines.size());
    for (std::uint32_t line : lines)
        held.push_back(hold_account(document, line));
    return held;
}

// The name of the file as the conflicts dialog says it.
std::string shown_file_name(const AccountEditing& editing)
{
    GCharPtr base{g_path_get_basename(editing.settings.values.password_file_path.c_str())};
    GCharPtr shown{g_filename_display_name(base.get())};
    return shown.get();
}

// What others did to a held account, for the conflicts dialog; the caller says what the user did.
MergeConflict conflict_with_others(const HeldAccount& held, const Document& now, const FoundAccount& found)
{
    MergeConflict conflict;
    conflict.key = held_names_shown(held);
    if (found.state == HeldState::Gone) {
        conflict.theirs = SideChange::Deleted;
    } else {
        conflict.theirs = change_since_held(now, held, found.line);
        conflict.theirs_password = shown_password(now.line_bytes(now.lines()[found.line]));
    }
    return conflict;
}

// The held accounts found in the document shown once the user has answered for each that others changed or
// deleted meanwhile (`conflict_of` says which to ask about, and how): the side kept for each (Ours where
// nothing was asked). Nothing when nothing is to be applied, the reason said.
struct Resolved {
    const Document* document;
    std::vector<FoundAccount> found;
    std::vector<MergeSide> sides;
};

using ConflictOf = std::function<std::optional<MergeConflict>(std::size_t, const Document&, const FoundAccount&)>;

std::optional<Resolved> resolve_held(const AccountEditing& editing, const std::vector<HeldAccount>& held,
                                     const ConflictOf& conflict_of)
{
    // A file that changes under every question would keep the user answering: a few rounds, then it is said.
    constexpr int ROUNDS = 3;
    for (int round = 0; round < ROUNDS; ++round) {
        if (!can_edit(editing)) {
            say_not_applied(editing);
            return std::nullopt;
        }
        Resolved resolved{shown_document(editing.tree), {}, std::vector<MergeSide>(held.size(), MergeSide::Ours)};
        const std::uint64_t serial = resolved.document->serial();
        std::vector<MergeConflict> conflicts;
        std::vector<std::size_t> asked;
        for (std::size_t i = 0; i < held.size(); ++i) {
            resolved.found.push_back(find_held_account(*resolved.document, held[i]));
            if (auto conflict = conflict_of(i, *resolved.document, resolved.found.back())) {
                conflicts.push_back(std::move(*conflict));
                asked.push_back(i);
            }
        }
        if (conflicts.empty())
            return resolved;
        const auto chosen = choose_merge_sides(editing.parent(), conflicts, shown_file_name(editing));
        if (!chosen) {
            editing.status.say(_("Not changed: the choice between your version and theirs was cancelled."));
            return std::nullopt;
        }
        // That dialog ran a main loop too: what the user answered is about the document it showed. Should
        // another have come meanwhile, the question is put again about what that one holds.
        if (can_edit(editing) && shown_document(editing.tree)->serial() == serial) {
            for (std::size_t k = 0; k < asked.size(); ++k)
                resolved.sides[asked[k]] = (*chosen)[k];
            return resolved;
        }
    }
    editing.status.say(_("Not changed: the file kept changing while you chose. Try again."));
    return std::nullopt;
}

// Two edits one after the other as one: `second` was made from `first`'s document.
EditResult then_edit(EditResult first, EditResult second)
{
    for (std::uint32_t& line : first.line_map)
        if (line != NONE)
            line = second.line_map[line];
    for (std::uint32_t& line : first.written)
        line = second.line_map[line];
    first.written.insert(first.written.end(), second.written.begin(), second.written.end());
    drop_document(std::move(first.document));
    first.document = std::move(second.document);
    return first;
}

} // namespace

bool can_edit(const AccountEditing& editing)
{
    return editing.tree.view && shown_document(editing.tree) && !editing.load_running();
}

void add_account_command(const AccountEditing& editing)
{
    if (refuse_when_not_editable(editing))
        return;
    AccountText values = values_at_selection(editing, *shown_document(editing.tree));
    if (!run_account_dialog(editing.parent(), editing.settings, _("Add account"), values))
        return;
    // The dialog ran a main loop of its own: the document shown may be another by now, and the new account
    // goes into that one; only a load running now leaves nothing to add it to.
    if (!can_edit(editing)) {
        say_not_applied(editing);
        return;
    }
    editing.show_edited(add_account(*shown_document(editing.tree), values), true);
    editing.status.say(_("Account added."));
}

namespace {

// Edit and Duplicate: the dialog filled from the selected account.
void edit_or_duplicate(const AccountEditing& editing, bool duplicate)
{
    if (refuse_when_not_editable(editing))
        return;
    const Document* document = shown_document(editing.tree);
    const std::uint32_t line = selected_account_line(editing, *document);
    if (line == NONE) {
        editing.status.say(_("Select an account first."));
        return;
    }
    const auto record = parse_record_line(document->line_bytes(document->lines()[line]));
    if (!record)
        return;
    const std::vector<HeldAccount> held{hold_account(*document, line)};
    const AccountText original = account_text_of(*record);
    AccountText values = original;
    if (!run_account_dialog(editing.parent(), editing.settings, duplicate ? _("Duplicate account") : _("Edit account"),
                            values))
        return;
    if (duplicate) {
        // A copy takes nothing from anyone: whatever others did to the account it was copied from, it is added
        // as typed, keeping that account's bytes where it is still there.
        const auto resolved = resolve_held(editing, held, [](std::size_t, const Document&, const FoundAccount&) {
            return std::optional<MergeConflict>{};
        });
        if (!resolved)
            return;
        const FoundAccount& found = resolved->found.front();
        editing.show_edited(add_account(*resolved->document, values, found.line), true);
        editing.status.say(_("Account duplicated."));
        return;
    }
    // Nothing typed and another document shown: applying the values as they were would undo what others did.
    if (values.value == original.value && shown_document(editing.tree) &&
        shown_document(editing.tree)->serial() != held.front().document) {
        editing.status.say(_("The account is unchanged."));
        return;
    }
    const auto conflict_of = [&](std::size_t, const Document& now, const FoundAccount& found) {
        std::optional<MergeConflict> conflict;
        if (found.state == HeldState::Same)
            return conflict;
        conflict = conflict_with_others(held.front(), now, found);
        const bool password = values.value[FIELD_PASSWORD] != original.value[FIELD_PASSWORD];
        const bool other =
            !std::equal(values.value.begin(), values.value.begin() + FIELD_PASSWORD, original.value.begin());
        conflict->ours = password && other ? SideChange::PasswordAndOtherChanged
                         : password        ? SideChange::PasswordChanged
                                           : SideChange::OtherFieldsChanged;
        conflict->ours_password = std::string(trim_value(values.value[FIELD_PASSWORD]));
        return conflict;
    };
    const auto resolved = resolve_held(editing, held, conflict_of);
    if (!resolved)
        return;
    const FoundAccount& found = resolved->found.front();
    if (resolved->sides.front() == MergeSide::Theirs) {
        editing.status.say(_("Not changed: the other version of the account was kept."));
    } else if (found.state == HeldState::Gone) {
        editing.show_edited(add_account(*resolved->document, values), true);
        editing.status.say(_("Account written again: it had been deleted meanwhile."));
    } else {
        editing.show_edited(edit_account(*resolved->document, found.line, values), true);
        editing.status.say(_("Account changed."));
    }
}

} // namespace

void edit_account_command(const AccountEditing& editing)
{
    edit_or_duplicate(editing, false);
}

void duplicate_account_command(const AccountEditing& editing)
{
    edit_or_duplicate(editing, true);
}

void delete_accounts_command(const AccountEditing& editing)
{
    if (refuse_when_not_editable(editing))
        return;
    const Document* document = shown_document(editing.tree);
    const std::vector<std::uint32_t> lines = lines_under_selection(editing, *document);
    if (lines.empty()) {
        editing.status.say(_("Select an account first."));
        return;
    }
    const std::vector<HeldAccount> held = hold_accounts(*document, lines);
    if (lines.size() > 1 && !ask_delete(editing, lines.size()))
        return;
    // An account others deleted meanwhile is gone as asked; one they changed is theirs unless the user says
    // otherwise.
    const auto conflict_of = [&](std::size_t i, const Document& now, const FoundAccount& found) {
        std::optional<MergeConflict> conflict;
        if (found.state != HeldState::Changed)
            return conflict;
        conflict = conflict_with_others(held[i], now, found);
        conflict->ours = SideChange::Deleted;
        return conflict;
    };
    const auto resolved = resolve_held(editing, held, conflict_of);
    if (!resolved)
        return;
    std::vector<std::uint32_t> deleting;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const FoundAccount& found = resolved->found[i];
        if (found.state == HeldState::Gone)
            continue;
        if (resolved->sides[i] == MergeSide::Theirs)
            ++kept;
        else
            deleting.push_back(found.line);
    }
    // Twins found at one line, once the other went meanwhile.
    std::sort(deleting.begin(), deleting.end());
    deleting.erase(std::unique(deleting.begin(), deleting.end()), deleting.end());
    if (!deleting.empty())
        editing.show_edited(delete_lines(*resolved->document, deleting), false);
    GCharPtr text{
        g_strdup_printf(P_("%zu account deleted.", "%zu accounts deleted.", deleting.size()), deleting.size())};
    std::string said = text.get();
    if (kept > 0) {
        GCharPtr more{g_strdup_printf(P_("%zu changed meanwhile by someone else was kept.",
                                         "%zu changed meanwhile by someone else were kept.", kept),
                                      kept)};
        said = said + " " + more.get();
    }
    editing.status.say(said);
}

void change_password_command(const AccountEditing& editing)
{
    if (refuse_when_not_editable(editing))
        return;
    const Document* document = shown_document(editing.tree);
    const std::vector<std::uint32_t> lines = lines_under_selection(editing, *document);
    if (lines.empty()) {
        editing.status.say(_("Select an account first."));
        return;
    }
    // The user of the first selected account is the likely one.
    std::string user;
    if (const auto record = parse_record_line(document->line_bytes(document->lines()[lines.front()])))
        user = display_text(record->user);
    // The dialog counts from what is held, not from the document: that may go while it is open.
    const std::vector<HeldAccount> held = hold_accounts(*document, lines);
    document = nullptr;
    const auto count_for = [&](std::string_view name) {
        return static_cast<std::size_t>(
            std::count_if(held.begin(), held.end(), [&](const HeldAccount& h) { return held_user_is(h, name); }));
    };
    std::string password;
    if (!run_password_change_dialog(editing.parent(), editing.settings, user, password, count_for)) {
        scrub(password);
        return;
    }
    std::vector<bool> changing(held.size());
    for (std::size_t i = 0; i < held.size(); ++i)
        changing[i] = held_user_is(held[i], user);
    const std::string_view typed = trim_value(password);
    // Where others set the very password meanwhile there is nothing to ask, nor to write.
    const auto same_password = [&](const Document& now, const FoundAccount& found) {
        if (found.state != HeldState::Changed)
            return false;
        std::string theirs = shown_password(now.line_bytes(now.lines()[found.line]));
        const bool same = theirs == typed;
        scrub(theirs);
        return same;
    };
    const auto conflict_of = [&](std::size_t i, const Document& now, const FoundAccount& found) {
        std::optional<MergeConflict> conflict;
        if (!changing[i] || found.state == HeldState::Same || same_password(now, found))
            return conflict;
        conflict = conflict_with_others(held[i], now, found);
        conflict->ours = SideChange::PasswordChanged;
        conflict->ours_password = std::string(typed);
        return conflict;
    };
    const auto resolved = resolve_held(editing, held, conflict_of);
    if (!resolved) {
        scrub(password);
        return;
    }
    const Document& now = *resolved->document;
    std::vector<std::uint32_t> setting;
    std::vector<std::size_t> writing_again;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const FoundAccount& found = resolved->found[i];
        if (!changing[i] || resolved->sides[i] == MergeSide::Theirs || same_password(now, found))
            continue;
        if (found.state == HeldState::Gone)
            writing_again.push_back(i);
        else
            setting.push_back(found.line);
    }
    std::sort(setting.begin(), setting.end());
    setting.erase(std::unique(setting.begin(), setting.end()), setting.end());
    const std::size_t count = setting.size() + writing_again.size();
    if (count > 0) {
        EditResult result = set_password(now, setting, password);
        // The user chose to keep what others deleted: written again with the new password.
        for (std::size_t i : writing_again) {
            AccountText text;
            const auto names = held_names_shown(held[i]);
            std::copy(names.begin(), names.end(), text.value.begin());
            text.value[FIELD_PASSWORD] = std::string(typed);
            EditResult added = add_account(*result.document, text);
            result = then_edit(std::move(result), std::move(added));
        }
        editing.show_edited(std::move(result), false);
    }
    scrub(password);
    GCharPtr text{
        g_strdup_printf(P_("Password changed for %zu account.", "Password changed for %zu accounts.", count), count)};
    editing.status.say(text.get());
}

namespace {

gboolean on_tree_button_press(GtkWidget* widget, GdkEventButton* event, AccountEditing* editing)
{
    if (event->type != GDK_2BUTTON_PRESS || event->button != 1)
        return FALSE;
    const Document* document = shown_document(editing->tree);
    GtkTreePath* raw = nullptr;
    if (!document || !gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(widget), static_cast<gint>(event->x),
                                                    static_cast<gint>(event->y), &raw, nullptr, nullptr, nullptr))
        return FALSE;
    TreePathPtr path{raw};
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(editing->tree.model, &iter, path.get()) ||
        !is_user_row(*document, account_model_row(&iter)))
        return FALSE; // other rows keep the toolkit's double-click: expand or collapse
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(widget), path.get(), nullptr, FALSE);
    edit_account_command(*editing);
    return TRUE;
}

bool is_plain_edit_key(const GdkEventKey* event)
{
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    // Insert stays Add everywhere: what an entry does with it (overwrite mode) is seldom wanted.
    return modifiers == 0 && (event->keyval == GDK_KEY_Delete || event->keyval == GDK_KEY_KP_Delete);
}

// The window's accelerators see every key before the focused widget does: without this, Delete in the
// search entry would delete accounts instead of a character.
gboolean on_window_key_press(GtkWidget* window, GdkEventKey* event, gpointer)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (!focus || !GTK_IS_EDITABLE(focus) || !is_plain_edit_key(event))
        return FALSE;
    return gtk_window_propagate_key_event(GTK_WINDOW(window), event);
}

} // namespace

void connect_edit_handlers(AccountEditing& editing)
{
    for (GtkTreeView* view : all_tree_views(editing.tree))
        g_signal_connect(view, "button-press-event", G_CALLBACK(on_tree_button_press), &editing);
    if (GtkWindow* window = editing.parent())
        g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), nullptr);
}

} // namespace sealkeep
