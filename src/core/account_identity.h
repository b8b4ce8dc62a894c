// Which account each line of a few texts of the password file is: the same account in every text, known
// by its customer, group, server, service, service detail and user as shown; among accounts alike in all
// six, by what they hold before their place; and across a rename by what it kept. What counting changes
// and merging texts both stand on; the texts are only looked at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sealkeep {

inline constexpr std::uint32_t NO_LINE = 0xffffffffu;
// A line's token is its account's number, or this bit with the number of its bytes (ending aside) among
// the lines that are no account: equal tokens, the same account or the same line.
inline constexpr std::uint32_t NOT_ACCOUNT = 0x80000000u;

struct IndexedLine {
    std::uint32_t offset;
    std::uint32_t length; // its ending included
    std::uint32_t token;
};

struct IndexedText {
    std::string_view text;
    std::vector<IndexedLine> lines;

    std::string_view bytes(std::uint32_t line) const { return text.substr(lines[line].offset, lines[line].length); }
    // Without its line ending.
    std::string_view content(std::uint32_t line) const;
    std::string_view ending(std::uint32_t line) const;
    bool is_account(std::uint32_t line) const { return (lines[line].token & NOT_ACCOUNT) == 0; }
    // The first line ending the text has, else "\n".
    std::string_view first_ending() const;
};

// One account and its line in each text (NO_LINE where the text has none). The hashes of its customer,
// and of its customer, group, server, service and service detail as shown, find where a new account of
// the same branch goes.
struct IndexedAccount {
    std::array<std::uint32_t, 3> line{NO_LINE, NO_LINE, NO_LINE};
    std::uint64_t branch_hash = 0;
    std::uint64_t customer_hash = 0;
};

// A line that is no account: how often its bytes stand in each text, and where they stand last.
struct IndexedPlainLine {
    std::array<std::uint32_t, 3> count{};
    std::array<std::uint32_t, 3> line{NO_LINE, NO_LINE, NO_LINE};
};

class AccountIndex {
public:
    static constexpr std::size_t MAX_TEXTS = 3;

    // Each text once, `which` below MAX_TEXTS, the first one first. A line of a later text is the account
    // that has a line of the same six names and no line in it yet: the one whose line it repeats byte for
    // byte, else the one it resembles most, else the next in order. A line left over is a rename of an
    // account of the first text that the later one lacks when it keeps its password and differs from it
    // in one name alone, or keeps its password (not empty) under other names; else a new account. A new
    // password under a new name is no rename: that is how an account is replaced by another.
    void add_text(std::size_t which, std::string_view text);
    // Once every text is added: the tables that found each line's account go, and with them most of the
    // index's memory; what is looked up afterwards (lines, accounts, plain lines) stays.
    void drop_lookup_tables();

    const IndexedText& text(std::size_t which) const { return texts_[which]; }
    const std::vector<IndexedAccount>& accounts() const { return accounts_; }
    const std::vector<IndexedPlainLine>& plain_lines() const { return plain_; }

    std::uint32_t line_of(std::uint32_t account, std::size_t which) const { return accounts_[account].line[which]; }
    // Whether the account's lines in two texts are one version: both absent, the same bytes (ending
    // aside), or the same password and six names as shown.
    bool same_version(std::uint32_t account, std::size_t a, std::size_t b) const;
    // Whether its line's bytes (ending aside) differ between two texts where both have it.
    bool bytes_differ(std::uint32_t account, std::size_t a, std::size_t b) const;

private:
    struct Group {
        std::uint64_t hash;
        std::uint32_t text;
        std::uint32_t line;
        std::uint32_t first_account; // NO_LINE while it has none
        std::uint32_t account_count;
        std::array<std::uint32_t, MAX_TEXTS> seen; // its lines in each text (while one is added: not paired yet)
        std::uint64_t branch_hash;
        std::uint64_t customer_hash;
    };

    std::uint32_t group_of_line(std::size_t which, std::uint32_t line, std::uint32_t& repeats);
    // How many of the group's accounts have no line in a text yet, and the first of them.
    std::uint32_t accounts_left(std::uint32_t group, std::size_t which, std::uint32_t& first_left) const;
    std::uint32_t find_group(std::uint64_t hash, std::size_t which, std::uint32_t line);
    void grow_slots();
    // The first text's account line with these bytes, or NO_LINE.
    std::uint32_t same_line_in_first(std::uint64_t content_hash, std::string_view content) const;
    void add_to_group(std::uint32_t group, std::uint32_t account);
    std::uint32_t new_account(std::uint32_t group, std::size_t which, std::uint32_t line);
    void attach(std::uint32_t account, std::size_t which, std::uint32_t line);
    // Pairs a later text's lines of one group with the group's accounts it has no line for yet; the lines
    // left over are added to `unpaired`.
    void pair_alike(std::uint32_t group, std::size_t which, const std::vector<std::uint32_t>& lines,
                    std::vector<std::uint32_t>& unpaired);
    // Takes out of `unpaired` (lines in order) the renames of the first text's accounts.
    void pair_renames(std::size_t which, const std::vector<std::uint32_t>& line_groups,
                      std::vector<std::uint32_t>& unpaired);

    std::array<IndexedText, MAX_TEXTS> texts_;
    std::vector<IndexedAccount> accounts_;
    std::vector<IndexedPlainLine> plain_;
    std::unordered_map<std::string_view, std::uint32_t> plain_numbers_;
    std::vector<Group> groups_;
    std::vector<std::uint32_t> slots_; // open addressing on the groups' hashes
    std::vector<std::uint32_t> group_of_account_; // the group it was first seen in
    // The first text's account lines by the hash of their bytes (high half) and number (low half): the
    // other texts' unchanged lines are known by their bytes alone, without being split and hashed.
    std::vector<std::uint64_t> same_line_slots_;
    // The second and later accounts of a group, in the order they came.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> more_accounts_;
};

// The password as shown (display text, trimmed) of a record line; empty for a line that is no record.
// The caller scrubs it.
std::string shown_password(std::string_view line);

// Whether the first `fields` key values (customer, group, …) of two record lines show alike.
bool keys_show_alike(std::string_view a, std::string_view b, std::size_t fields);

// Which of the six names of two record lines show differently: bit i for the i-th, customer first. All
// six when either is no record line.
std::uint8_t differing_names(std::string_view a, std::string_view b);

} // namespace sealkeep
