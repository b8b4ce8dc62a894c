// Counting the accounts one text changed against another, and the commit message that says so.
#include "core/account_changes.h"

#include "core/account_identity.h"

#include <utility>

namespace sealkeep {

// The index takes the texts in order (before as 0, after as 1), so each account found has a line
// in one or both; one without a line in before counts as added, one without a line in after as
// deleted, and one in both as changed only if its bytes differ.
AccountChanges count_account_changes(std::string_view before, std::string_view after)
{
    AccountIndex index;
    index.add_text(0, before);
    index.add_text(1, after);
    AccountChanges changes;
    for (std::uint32_t account = 0; account < index.accounts().size(); ++account) {
        const bool was = index.line_of(account, 0) != NO_LINE, is = index.line_of(account, 1) != NO_LINE;
        if (!was)
            ++changes.added;
        else if (!is)
            ++changes.deleted;
        else if (index.bytes_differ(account, 0, 1))
            ++changes.changed;
    }
    return changes;
}

std::string commit_message(const AccountChanges& changes)
{
    std::string message = "Sealkeep: ";
    bool first = true;
    // Zero counts are skipped. For example, changed 0, added 1 and deleted 2 give "Sealkeep: 1
    // account added, 2 deleted".
    for (const auto& [count, what] : {std::pair{changes.changed, "changed"}, std::pair{changes.added, "added"},
                                      std::pair{changes.deleted, "deleted"}}) {
        if (count == 0)
            continue;
        if (!first)
            message += ", ";
        message += std::to_string(count);
        // Only the first count names what it counts: "2 accounts changed, 1 added".
        if (first)
            message += count == 1 ? " account" : " accounts";
        message.append(" ").append(what);
        first = false;
    }
    // `first` is still true only when all three counts were zero.
    if (first)
        message += "no account changed";
    return message;
}

} // namespace sealkeep
