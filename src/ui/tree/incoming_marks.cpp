// Incoming marks: a sorted list of the marked lines of one document, looked up as each row is drawn.
#include "ui/tree/incoming_marks.h"

#include "ui/tree/account_model.h"
#include "ui/tree/account_tree.h"

#include <algorithm>

namespace sealkeep {

namespace {

// Sets each row's weight as GTK draws it; skipping the lookups while no line is marked keeps
// drawing cheap when nothing came in.
void draw_mark(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter, gpointer data)
{
    const auto& tree = *static_cast<const AccountTree*>(data);
    bool marked = false;
    if (!tree.incoming_lines.empty()) {
        const Document* document = account_model_document(account_model_base(model));
        const EntryRecord* record = document ? document->record_of(account_model_row(iter)) : nullptr;
        marked = record && incoming_line(tree, *document, record->line());
    }
    g_object_set(renderer, "weight", marked ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, nullptr);
}

} // namespace

void mark_incoming_lines(AccountTree& tree, const Document& document, std::vector<std::uint32_t> lines)
{
    // incoming_line uses binary_search, which needs this order.
    std::sort(lines.begin(), lines.end());
    tree.incoming_lines = std::move(lines);
    // The serial ties the marks to this document, so any other document's rows read as unmarked
    // without clearing the list.
    tree.incoming_serial = document.serial();
    if (tree.view)
        gtk_widget_queue_draw(GTK_WIDGET(tree.view));
}

void follow_incoming_marks(AccountTree& tree, const Document& old, const EditResult& edit)
{
    // Marks taken for some other document, or an edit without a new document, leave the marks as
    // they are.
    if (tree.incoming_lines.empty() || tree.incoming_serial != old.serial() || !edit.document)
        return;
    std::vector<std::uint32_t> moved;
    for (const std::uint32_t line : tree.incoming_lines)
        if (line < edit.line_map.size() && edit.line_map[line] != Document::NONE)
            moved.push_back(edit.line_map[line]);
    mark_incoming_lines(tree, *edit.document, std::move(moved));
}

bool incoming_line(const AccountTree& tree, const Document& document, std::uint32_t line)
{
    return tree.incoming_serial == document.serial() &&
           std::binary_search(tree.incoming_lines.begin(), tree.incoming_lines.end(), line);
}

void show_incoming_marks(AccountTree& tree, GtkTreeViewColumn* column, GtkCellRenderer* renderer)
{
    // The tree is passed without a destroy notify, so it must outlive the column.
    gtk_tree_view_column_set_cell_data_func(column, renderer, draw_mark, &tree, nullptr);
}

} // namespace sealkeep
