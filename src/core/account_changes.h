// How many accounts one text of the password file added, changed and deleted against another: what a
// reload tells the user came in, and what a commit message says (counts only, never a name).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sealkeep {

struct AccountChanges {
    std::size_t added = 0;
    std::size_t changed = 0;
    std::size_t deleted = 0;

    bool none() const { return added == 0 && changed == 0 && deleted == 0; }
    bool operator==(const AccountChanges&) const = default;
};

// Accounts are known as core/account_identity.h tells them apart (by their six names as shown, alike
// ones by what they hold, a rename by what it kept); an account whose line differs is changed.
AccountChanges count_account_changes(std::string_view before, std::string_view after);

// "Sealkeep: 1 account changed, 1 added" (untranslated: it goes into a shared history); "Sealkeep: no
// account changed" when none did.
std::string commit_message(const AccountChanges& changes);

} // namespace sealkeep
