// The conflicts of a merge, put to the user in one dialog: one row per account (or line) that both sides
// changed, what each side did, and whose version to keep. Passwords stay hidden until asked for.
#pragma once

#include "core/account_merge.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace sealkeep {

// One side per conflict, in their order; nothing when the user cancelled (or a lock closed the dialog).
// `file_name` is the file (or copy) whose changes are merged in.
std::optional<std::vector<MergeSide>> choose_merge_sides(GtkWindow* parent, const std::vector<MergeConflict>& conflicts,
                                                         const std::string& file_name);

} // namespace sealkeep
