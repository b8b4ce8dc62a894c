// An account a command holds while the main loop runs (a dialog waits for the user's answer), and how it is
// found again afterwards: another process's save followed, a merge or an unlock may show another document by
// then, and the answer goes to the same account in it, known by who it is. Neither the account's line nor its
// password is kept, only their digests and the six names: a dialog left open across a lock keeps no secret.
#pragma once

#include "core/account_merge.h"
#include "core/document.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sealkeep {

struct HeldAccount {
    std::uint64_t document = 0;          // the serial of the document it was taken from
    std::uint32_t line = Document::NONE; // its line there
    std::uint64_t line_digest = 0;       // of its bytes, line ending aside
    std::uint64_t password_digest = 0;   // of its password as shown
    std::uint32_t same_before = 0;       // lines of the same bytes before it
    std::uint32_t alike_before = 0;      // accounts before it alike in all six names as shown
    std::string names;                   // its line cut where the password starts

    HeldAccount() = default;
    HeldAccount(const HeldAccount&) = default;
    HeldAccount& operator=(const HeldAccount&) = default;
    HeldAccount(HeldAccount&&) = default;
    HeldAccount& operator=(HeldAccount&&) = default;
    ~HeldAccount(); // overwrites the names
};

// The record line `line` of the document, held. A line that is no record gives an account no document has.
HeldAccount hold_account(const Document& document, std::uint32_t line);

enum class HeldState {
    Same,    // its line, byte for byte
    Changed, // an account alike in all six names, its line changed (the password, spacing, encoding)
    Gone,    // deleted, or renamed: nothing alike is left
};

struct FoundAccount {
    HeldState state = HeldState::Gone;
    std::uint32_t line = Document::NONE;
};

// Where the held account stands in `document`. In the document it was taken from, where it was. Elsewhere its
// own bytes first (the one with as many of the same bytes before it as it had, or the last), then the accounts
// alike (the one with as many alike before it, or the last): an account's place among its twins is all that
// tells them apart.
FoundAccount find_held_account(const Document& document, const HeldAccount& held);

// What changed in the account found (Changed) against what was held: its password, other bytes, or both.
SideChange change_since_held(const Document& document, const HeldAccount& held, std::uint32_t line);

// The six names as shown (customer, group, server, service, service detail, user).
std::array<std::string, 6> held_names_shown(const HeldAccount& held);

// Whether the held account's user, as shown, is `user` once trimmed.
bool held_user_is(const HeldAccount& held, std::string_view user);

} // namespace sealkeep
