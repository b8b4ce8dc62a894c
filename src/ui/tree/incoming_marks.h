// The rows that came in from the file (another's change, merged or followed): shown in bold until the
// next load, so that the user sees what the others did.
#pragma once

#include "core/document.h"
#include "core/document_edit.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace sealkeep {

struct AccountTree;

// Marks the accounts on these lines of the document (the one the tree shows now); the marks before go.
void mark_incoming_lines(AccountTree& tree, const Document& document, std::vector<std::uint32_t> lines);
// An edit: the marks follow their lines into the new document (a deleted line's mark goes).
void follow_incoming_marks(AccountTree& tree, const Document& old, const EditResult& edit);
// Whether the account on this line of this document is marked.
bool incoming_line(const AccountTree& tree, const Document& document, std::uint32_t line);
// Draws marked rows in bold in this view's text column.
void show_incoming_marks(AccountTree& tree, GtkTreeViewColumn* column, GtkCellRenderer* renderer);

} // namespace sealkeep
