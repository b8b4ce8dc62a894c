// Which version of the password file a sync tool's conflict copy started from: the base its merge with
// the file needs, so that only what the copy's machine changed comes in and the file's own changes stay.
#pragma once

#include "core/account_merge.h"
#include "core/secret_buffer.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace sealkeep {

// How many earlier texts of the file a window keeps for this: each is a whole plaintext in memory, and
// each is tried against the copy in turn.
inline constexpr std::size_t EARLIER_TEXTS_KEPT = 4;

// Shared, so that a merge running beside the main loop keeps what it reads when the window lets go.
using EarlierTexts = std::deque<std::shared_ptr<const SecretBuffer>>;

// `versions` are texts the file had, the file as it is now first, then earlier ones, newest first (what
// this window saw, the file's backup). The index of the one the copy started from, or nullopt when
// none of them can be told to be it: the copy's merge must then put every difference to the user.
// `landed_on_now`: the copy appeared while the window stood on the file as it is now, so that the file
// now, where nothing older is known, is taken as its base.
std::optional<std::size_t> copy_base(const std::vector<std::string_view>& versions, std::string_view copy,
                                     bool landed_on_now);

// A base against which every account that `ours` and `copy` hold differently is a conflict: each such
// account stands in it with a password neither holds, so neither side's version of it counts as
// unchanged. Accounts both hold alike stand as they are.
SecretBuffer base_of_unknown_origin(std::string_view ours, std::string_view copy);

// The copy merged into `ours` (the document shown: the file now with any unsaved edits) on the base
// copy_base finds among `versions`, else on base_of_unknown_origin, which `made_base` then holds. The
// plan views into the texts and into `made_base`: they must outlive it.
MergePlan plan_copy_merge(const std::vector<std::string_view>& versions, std::string_view ours, std::string_view copy,
                          bool landed_on_now, SecretBuffer& made_base);

// Puts `text` first among the earlier texts (unless it is the first already), the oldest going beyond
// EARLIER_TEXTS_KEPT.
void remember_earlier_text(EarlierTexts& earlier, std::string_view text);

} // namespace sealkeep
