// Three texts of the password file merged: the text as this window loaded it (base), the text with this
// window's edits (ours), and the file as someone else left it (theirs). Accounts are merged as accounts,
// known by who they are, not by where they stand; the lines that are not accounts by their place in the
// file. Every text here is plaintext: the caller keeps it in scrubbed memory, and so does the plan, which
// holds views into the three texts it was made from (they must outlive it) and writes the merged text
// straight into a SecretBuffer.
#pragma once

#include "core/account_changes.h"
#include "core/secret_buffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sealkeep {

// What one side did to an account (or to a line that is no account: Added, Deleted, or OtherFieldsChanged
// for lines changed), against the base.
enum class SideChange : std::uint8_t {
    Unchanged,
    Added,
    Deleted,
    PasswordChanged,          // only its password
    OtherFieldsChanged,       // its line's bytes, but not the password as shown (spacing, encoding)
    PasswordAndOtherChanged,  // both
};

// One account (or line) that both sides changed in different ways. The texts are as shown (UTF-8) and
// overwritten when the conflict goes.
struct MergeConflict {
    bool account = true; // false: a line that is no account, changed in its place on both sides
    // The account's customer, group, server, service, service detail and user, as shown; for a line
    // that is no account, key[0] holds the base line (empty when both sides added a line there).
    std::array<std::string, 6> key;
    // For an account the base has, its names there and in ours (the base's where ours deleted it): what
    // a rename changed. Theirs' are `key`.
    std::array<std::string, 6> base_key;
    std::array<std::string, 6> ours_key;
    SideChange ours = SideChange::Unchanged;
    SideChange theirs = SideChange::Unchanged;
    // The passwords as shown (empty for a deleted account); for a line that is no account, the lines
    // each side has there (their line endings taken off, several lines joined by "\n").
    std::string ours_password;
    std::string theirs_password;
    // Whether MergeSide::Combined may be chosen: the account as each side changed it where only one did,
    // the clashing part from one side and the rest from the other. Its names and password as shown.
    bool combinable = false;
    std::array<std::string, 6> combined_key;
    std::string combined_password;

    MergeConflict() = default;
    MergeConflict(const MergeConflict&) = default;
    MergeConflict& operator=(const MergeConflict&) = default;
    ~MergeConflict();
};

// Combined: each side's own change to the account, where the conflict offers that (combinable).
enum class MergeSide : std::uint8_t { Ours, Theirs, Combined };

// What was merged, with the conflicts still open: the merged text is made once each conflict has a side.
class MergePlan {
public:
    MergePlan();
    ~MergePlan();
    MergePlan(MergePlan&&) noexcept;
    MergePlan& operator=(MergePlan&&) noexcept;

    const std::vector<MergeConflict>& conflicts() const;

    // What theirs changed against the base: the accounts that came in from the file.
    const AccountChanges& theirs_changes() const;
    // What ours changed against the base.
    const AccountChanges& ours_changes() const;

    // The merged text, each conflict resolved by the side chosen for it (one choice per conflict, in the
    // order of conflicts()). Every line untouched by both sides keeps its bytes; the lines stand in
    // theirs' order; accounts only ours added are placed by the rules of a new account. Throws
    // std::invalid_argument when the number of choices is not the number of conflicts, or Combined is
    // chosen where it is not offered (a caller's fault).
    SecretBuffer text(const std::vector<MergeSide>& choices) const;

    // The lines of text(choices), by number from 0, whose accounts theirs added or changed and the merged
    // text keeps as theirs: the rows to mark as come in from the file.
    std::vector<std::uint32_t> incoming_lines(const std::vector<MergeSide>& choices) const;

    struct State;

private:
    friend MergePlan plan_merge(std::string_view, std::string_view, std::string_view);
    std::unique_ptr<State> state_;
};

// Merges the three texts. Never fails: what cannot be merged is a conflict.
MergePlan plan_merge(std::string_view base, std::string_view ours, std::string_view theirs);

} // namespace sealkeep
