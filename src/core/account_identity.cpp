// Accounts told apart by their six names as shown: each line is split and hashed once, and the lines
// are views into the texts, so a hundred thousand accounts cost a few arrays and no copy of a secret.
#include "core/account_identity.h"

#include "core/document_edit.h"
#include "core/record_line.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

namespace sealkeep {

namespace {

std::uint64_t mix(std::uint64_t h)
{
    // splitmix64's finaliser: every bit of the input moves every bit of the output.
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// A value as shown: what a Latin-1 value shows is hashed through its UTF-8 text, so that the same name
// written in either encoding is one name.
std::uint64_t shown_hash(std::string_view value, bool utf8)
{
    value = trim_value(value);
    if (utf8 || is_valid_utf8(value))
        return std::hash<std::string_view>{}(value);
    std::string shown = display_text(value);
    const std::uint64_t hash = std::hash<std::string_view>{}(shown);
    scrub(shown);
    return hash;
}

bool shown_alike(std::string_view a, std::string_view b)
{
    a = trim_value(a);
    b = trim_value(b);
    const bool a_utf8 = is_valid_utf8(a), b_utf8 = is_valid_utf8(b);
    // Latin-1 to UTF-8 maps byte to character one to one: two values of the same encoding show alike
    // exactly when their bytes are equal.
    if (a_utf8 == b_utf8)
        return a == b;
    std::string shown = display_text(a_utf8 ? b : a);
    const bool alike = shown == (a_utf8 ? a : b);
    scrub(shown);
    return alike;
}

std::array<std::string_view, 6> key_values(const RecordKeys& keys)
{
    return {keys.customer, keys.group, keys.server, keys.service, keys.serviceplus, keys.user};
}

} // namespace

std::string_view IndexedText::content(std::uint32_t line) const
{
    std::string_view bytes = this->bytes(line);
    if (bytes.ends_with('\n')) {
        bytes.remove_suffix(1);
        if (bytes.ends_with('\r'))
            bytes.remove_suffix(1);
    }
    return bytes;
}

std::string_view IndexedText::ending(std::uint32_t line) const
{
    return bytes(line).substr(content(line).size());
}

std::string_view IndexedText::first_ending() const
{
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return "\n";
    return newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

void AccountIndex::add_text(std::size_t which, std::string_view text)
{
    IndexedText& indexed = texts_[which];
    indexed.text = text;
    indexed.lines.clear();
    // About seventy bytes a line: one reservation, not a dozen regrowths.
    indexed.lines.reserve(text.size() / 64 + 1);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t newline = text.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        indexed.lines.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at), 0});
        at = end;
    }
    if (slots_.empty()) {
        slots_.assign(std::size_t{1} << 10, NO_LINE);
        // Room for the other texts' new accounts too: a regrowth would copy the whole table while the old
        // one still stands, and room not yet written costs no memory.
        const std::size_t room = indexed.lines.size() * 2 + 1024;
        groups_.reserve(room);
        accounts_.reserve(room);
        group_of_account_.reserve(room);
    }
    if (which == 0) {
        std::size_t size = 1024;
        while (size < indexed.lines.size() * 2)
            size *= 2;
        same_line_slots_.assign(size, ~std::uint64_t{0});
    }
    const auto count = static_cast<std::uint32_t>(indexed.lines.size());
    std::vector<std::uint32_t> line_groups(count, NO_LINE);
    // For each line, the account whose line in the first text it repeats byte for byte, where known.
    std::vector<std::uint32_t> repeats(count, NO_LINE);
    for (std::uint32_t line = 0; line < count; ++line) {
        line_groups[line] = group_of_line(which, line, repeats[line]);
        if (line_groups[line] != NO_LINE)
            ++groups_[line_groups[line]].seen[which];
    }

    // In the first text every line is an account of its own.
    if (which == 0) {
        for (std::uint32_t line = 0; line < count; ++line)
            if (line_groups[line] != NO_LINE)
                new_account(line_groups[line], which, line);
        return;
    }
    // A line unchanged is its account wherever it moved. `seen` counts the lines of each group left.
    constexpr std::uint32_t PAIRED = NO_LINE - 1;
    for (std::uint32_t line = 0; line < count; ++line) {
        const std::uint32_t account = repeats[line];
        if (account != NO_LINE && accounts_[account].line[which] == NO_LINE) {
            attach(account, which, line);
            --groups_[line_groups[line]].seen[which];
            repeats[line] = PAIRED;
        }
    }
    // Nearly every other line is the one line left of its group, with one account left for it: paired at
    // once. The others are paired group by group.
    std::vector<std::uint32_t> unpaired;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> alike;
    for (std::uint32_t line = 0; line < count; ++line) {
        const std::uint32_t group = line_groups[line];
        if (group == NO_LINE || repeats[line] == PAIRED)
            continue;
        if (groups_[group].seen[which] == 1) {
            std::uint32_t free = NO_LINE;
            const std::uint32_t left = accounts_left(group, which, free);
            if (left == 0) {
                unpaired.push_back(line);
                continue;
            }
            if (left == 1) {
                attach(free, which, line);
                continue;
            }
        }
        alike[group].push_back(line);
    }
    for (const auto& [group, lines] : alike)
        pair_alike(group, which, lines, unpaired);
    std::sort(unpaired.begin(), unpaired.end());
    pair_renames(which, line_groups, unpaired);
    for (std::uint32_t line : unpaired)
        new_account(line_groups[line], which, line);
}

void AccountIndex::drop_lookup_tables()
{
    // Swapped with empty ones: assigning `{}` would keep their room.
    std::unordered_map<std::string_view, std::uint32_t>().swap(plain_numbers_);
    std::vector<Group>().swap(groups_);
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<std::uint32_t>().swap(group_of_account_);
    std::vector<std::uint64_t>().swap(same_line_slots_);
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>().swap(more_accounts_);
}

std::uint32_t AccountIndex::same_line_in_first(std::uint64_t content_hash, std::string_view content) const
{
    const std::size_t mask = same_line_slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(content_hash >> 32);
    for (std::size_t slot = content_hash & mask;; slot = (slot + 1) & mask) {
        const std::uint64_t entry = same_line_slots_[slot];
        if (entry == ~std::uint64_t{0})
            return NO_LINE;
        const auto line = static_cast<std::uint32_t>(entry);
        if (static_cast<std::uint32_t>(entry >> 32) == tag && texts_[0].content(line) == content)
            return line;
    }
}

// The group of an account line (its token is set once it is paired), or NO_LINE with the token of a line
// that is no account. `repeats`: the account of the first text's line with the same bytes, if any.
std::uint32_t AccountIndex::group_of_line(std::size_t which, std::uint32_t line, std::uint32_t& repeats)
{
    IndexedText& text = texts_[which];
    const std::string_view bytes = text.bytes(line);
    const std::uint64_t content_hash = std::hash<std::string_view>{}(text.content(line));
    if (which != 0 && !same_line_slots_.empty()) {
        const std::uint32_t same = same_line_in_first(content_hash, text.content(line));
        if (same != NO_LINE) {
            repeats = texts_[0].lines[same].token;
            return group_of_account_[repeats];
        }
    }
    const auto keys = parse_record_keys(bytes);
    if (!keys) {
        const std::string_view content = text.content(line);
        const auto [found, added] = plain_numbers_.try_emplace(content, static_cast<std::uint32_t>(plain_.size()));
        if (added)
            plain_.emplace_back();
        IndexedPlainLine& plain = plain_[found->second];
        ++plain.count[which];
        plain.line[which] = line;
        text.lines[line].token = NOT_ACCOUNT | found->second;
        return NO_LINE;
    }

    // A line of valid UTF-8 splits into values of valid UTF-8 (it is split at ASCII bytes only).
    const bool utf8 = is_valid_utf8(bytes);
    std::uint64_t hash = 0x5ea14ee9ULL;
    std::uint64_t branch = 0, customer = 0;
    const auto values = key_values(*keys);
    for (std::size_t i = 0; i < values.size(); ++i) {
        hash = mix(hash ^ shown_hash(values[i], utf8)) + i;
        if (i == 0)
            customer = hash;
        if (i == 4)
            branch = hash;
    }

    const std::uint32_t group = find_group(hash, which, line);
    groups_[group].branch_hash = branch;
    groups_[group].customer_hash = customer;
    if (which == 0 && !same_line_slots_.empty()) {
        const std::size_t mask = same_line_slots_.size() - 1;
        std::size_t slot = content_hash & mask;
        while (same_line_slots_[slot] != ~std::uint64_t{0})
            slot = (slot + 1) & mask;
        same_line_slots_[slot] = (content_hash >> 32) << 32 | line;
    }
    return group;
}

std::uint32_t AccountIndex::accounts_left(std::uint32_t group, std::size_t which, std::uint32_t& first_left) const
{
    const Group& g = groups_[group];
    if (g.account_count == 0)
        return 0;
    std::uint32_t left = 0;
    const auto consider = [&](std::uint32_t account) {
        if (accounts_[account].line[which] == NO_LINE && left++ == 0)
            first_left = account;
    };
    consider(g.first_account);
    if (g.account_count > 1)
        for (std::uint32_t account : more_accounts_.at(group))
            consider(account);
    return left;
}

void AccountIndex::add_to_group(std::uint32_t group, std::uint32_t account)
{
    Group& g = groups_[group];
    if (g.account_count++ == 0)
        g.first_account = account;
    else
        more_accounts_[group].push_back(account);
}

std::uint32_t AccountIndex::new_account(std::uint32_t group, std::size_t which, std::uint32_t line)
{
    const auto account = static_cast<std::uint32_t>(accounts_.size());
    IndexedAccount& made = accounts_.emplace_back();
    made.branch_hash = groups_[group].branch_hash;
    made.customer_hash = groups_[group].customer_hash;
    group_of_account_.push_back(group);
    add_to_group(group, account);
    attach(account, which, line);
    return account;
}

void AccountIndex::attach(std::uint32_t account, std::size_t which, std::uint32_t line)
{
    accounts_[account].line[which] = line;
    texts_[which].lines[line].token = account;
}

namespace {

// How much two alike accounts' lines resemble each other: the same password as shown above all, else
// what their passwords share at the start and at the end, when that is at least half of the longer (a
// password rotated by a digit, not two random ones that happen to start alike); 0, nothing.
std::size_t resemblance(std::string_view a, std::string_view b)
{
    std::string pa = shown_password(a), pb = shown_password(b);
    std::size_t score = 0;
    if (pa == pb) {
        score = std::size_t{1} << 30;
    } else {
        const std::size_t shorter = std::min(pa.size(), pb.size());
        std::size_t start = 0, end = 0;
        while (start < shorter && pa[start] == pb[start])
            ++start;
        while (start + end < shorter && pa[pa.size() - 1 - end] == pb[pb.size() - 1 - end])
            ++end;
        if (2 * (start + end) >= std::max(pa.size(), pb.size()))
            score = start + end;
    }
    scrub(pa);
    scrub(pb);
    return score;
}

// Groups larger than this (lines times accounts left) are not weighed pair by pair: what their lines
// repeat byte for byte is paired, the rest by order.
constexpr std::size_t MAX_WEIGHED_PAIRS = 4096;

} // namespace

void AccountIndex::pair_alike(std::uint32_t group, std::size_t which, const std::vector<std::uint32_t>& lines,
                              std::vector<std::uint32_t>& unpaired)
{
    const Group& g = groups_[group];
    std::vector<std::uint32_t> candidates;
    const auto consider = [&](std::uint32_t account) {
        if (accounts_[account].line[which] == NO_LINE)
            candidates.push_back(account);
    };
    if (g.account_count > 0)
        consider(g.first_account);
    if (const auto more = more_accounts_.find(group); more != more_accounts_.end())
        for (std::uint32_t account : more->second)
            consider(account);
    // What an account stands for here: its line in the first text, else the earliest it has.
    const auto reference = [&](std::uint32_t account) {
        for (std::size_t t = 0; t < MAX_TEXTS; ++t)
            if (t != which && accounts_[account].line[t] != NO_LINE)
                return texts_[t].content(accounts_[account].line[t]);
        return std::string_view{};
    };
    std::vector<bool> line_done(lines.size()), taken(candidates.size());

    // A line unchanged is the account it repeats, wherever either stands.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_bytes;
    for (std::uint32_t c = 0; c < candidates.size(); ++c)
        for (std::size_t t = 0; t < MAX_TEXTS; ++t)
            if (t != which && accounts_[candidates[c]].line[t] != NO_LINE)
                by_bytes[texts_[t].content(accounts_[candidates[c]].line[t])].push_back(c);
    for (std::size_t l = 0; l < lines.size() && !by_bytes.empty(); ++l) {
        const auto found = by_bytes.find(texts_[which].content(lines[l]));
        if (found == by_bytes.end())
            continue;
        for (std::uint32_t c : found->second)
            if (!taken[c]) {
                taken[c] = line_done[l] = true;
                attach(candidates[c], which, lines[l]);
                break;
            }
    }

    std::vector<std::uint32_t> left_lines, left_candidates;
    for (std::uint32_t l = 0; l < lines.size(); ++l)
        if (!line_done[l])
            left_lines.push_back(l);
    for (std::uint32_t c = 0; c < candidates.size(); ++c)
        if (!taken[c])
            left_candidates.push_back(c);
    // A changed line is the account it resembles most; of equals, the one nearest its place among them.
    if (!left_lines.empty() && !left_candidates.empty() &&
        left_lines.size() * left_candidates.size() <= MAX_WEIGHED_PAIRS) {
        struct Weighed {
            std::size_t score;
            std::uint32_t distance, l, c;
        };
        std::vector<Weighed> pairs;
        for (std::uint32_t i = 0; i < left_lines.size(); ++i)
            for (std::uint32_t j = 0; j < left_candidates.size(); ++j) {
                const std::uint32_t l = left_lines[i], c = left_candidates[j];
                const std::size_t score = resemblance(texts_[which].content(lines[l]), reference(candidates[c]));
                if (score > 0)
                    pairs.push_back({score, i > j ? i - j : j - i, l, c});
            }
        std::sort(pairs.begin(), pairs.end(), [](const Weighed& x, const Weighed& y) {
            if (x.score != y.score)
                return x.score > y.score;
            if (x.distance != y.distance)
                return x.distance < y.distance;
            return x.l != y.l ? x.l < y.l : x.c < y.c;
        });
        for (const Weighed& pair : pairs)
            if (!line_done[pair.l] && !taken[pair.c]) {
                line_done[pair.l] = taken[pair.c] = true;
                attach(candidates[pair.c], which, lines[pair.l]);
            }
    }

    // What is left pairs by order.
    std::size_t c = 0;
    for (std::uint32_t l = 0; l < lines.size(); ++l) {
        if (line_done[l])
            continue;
        while (c < candidates.size() && taken[c])
            ++c;
        if (c == candidates.size()) {
            unpaired.push_back(lines[l]);
            continue;
        }
        taken[c] = true;
        attach(candidates[c], which, lines[l]);
    }
}

namespace {

struct NameHashes {
    std::array<std::uint64_t, 6> value;
    // The names but the i-th, for each i.
    std::array<std::uint64_t, 6> but;
};

NameHashes name_hashes(const RecordKeys& keys, bool utf8)
{
    NameHashes hashes;
    const auto values = key_values(keys);
    for (std::size_t i = 0; i < values.size(); ++i)
        hashes.value[i] = shown_hash(values[i], utf8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t hash = 0x4e414d45ULL + i;
        for (std::size_t j = 0; j < values.size(); ++j)
            if (j != i)
                hash = mix(hash ^ hashes.value[j]) + j;
        hashes.but[i] = hash;
    }
    return hashes;
}

std::uint64_t password_hash(std::string_view line)
{
    std::string password = shown_password(line);
    const std::uint64_t hash = std::hash<std::string>{}(password);
    scrub(password);
    return hash;
}

} // namespace

namespace {

// Accounts by a key, each key's accounts in their order; those taken are passed over once, by a front
// each key keeps, so that a key many accounts share costs no more than a few.
class KeyTable {
public:
    void add(std::uint64_t key, std::uint32_t account) { entries_.push_back({key, account}); }
    void sort()
    {
        std::sort(entries_.begin(), entries_.end());
        front_.resize(entries_.size());
        for (std::uint32_t at = 0; at < front_.size(); ++at)
            front_[at] = at;
        // Each key's first entry found by the key's hash: one look where a binary search would wander
        // over the whole table.
        std::size_t size = 16;
        while (size < entries_.size() * 2)
            size *= 2;
        starts_.assign(size, NO_LINE);
        for (std::uint32_t at = 0; at < entries_.size(); ++at) {
            if (at > 0 && entries_[at - 1].first == entries_[at].first)
                continue;
            std::size_t slot = entries_[at].first & (size - 1);
            while (starts_[slot] != NO_LINE)
                slot = (slot + 1) & (size - 1);
            starts_[slot] = at;
        }
    }
    bool empty() const { return entries_.empty(); }

    // Calls `take(account)` on the key's accounts not yet `taken`, in order, until it returns true or
    // `limit` were offered.
    template <typename Taken, typename Take>
    void offer(std::uint64_t key, const Taken& taken, const Take& take, std::size_t limit = SIZE_MAX)
    {
        std::uint32_t start = NO_LINE;
        for (std::size_t slot = key & (starts_.size() - 1);; slot = (slot + 1) & (starts_.size() - 1)) {
            start = starts_[slot];
            if (start == NO_LINE)
                return;
            if (entries_[start].first == key)
                break;
        }
        std::uint32_t& front = front_[start];
        while (front < entries_.size() && entries_[front].first == key && taken(entries_[front].second))
            ++front;
        for (std::uint32_t i = front; i < entries_.size() && entries_[i].first == key && limit > 0; ++i) {
            if (taken(entries_[i].second))
                continue;
            --limit;
            if (take(entries_[i].second))
                return;
        }
    }

private:
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries_;
    std::vector<std::uint32_t> front_;  // at a key's first entry: its first entry maybe not taken
    std::vector<std::uint32_t> starts_; // open addressing on the keys
};

} // namespace

void AccountIndex::pair_renames(std::size_t which, const std::vector<std::uint32_t>& line_groups,
                                std::vector<std::uint32_t>& unpaired)
{
    if (unpaired.empty())
        return;
    // The first text's accounts this one has no line for: what a rename may have come from, by their
    // password with all their names but one (so that a branch of many users is no long list to search),
    // and by their password alone.
    KeyTable by_names_but, by_password;
    const IndexedText& first = texts_[0];
    for (std::uint32_t account = 0; account < accounts_.size(); ++account) {
        const IndexedAccount& a = accounts_[account];
        if (a.line[0] == NO_LINE || a.line[which] != NO_LINE)
            continue;
        const std::string_view line = first.content(a.line[0]);
        const NameHashes hashes = name_hashes(*parse_record_keys(line), is_valid_utf8(line));
        const std::uint64_t password = password_hash(line);
        for (std::uint64_t but : hashes.but)
            by_names_but.add(mix(but ^ password), account);
        by_password.add(password, account);
    }
    if (by_password.empty())
        return;
    by_names_but.sort();
    by_password.sort();

    std::vector<bool> renamed(accounts_.size());
    const auto taken = [&](std::uint32_t account) { return bool(renamed[account]); };
    std::vector<std::uint32_t> left;
    for (std::uint32_t line : unpaired) {
        const std::string_view content = texts_[which].content(line);
        const NameHashes hashes = name_hashes(*parse_record_keys(content), is_valid_utf8(content));
        std::string password = shown_password(content);
        const std::uint64_t password_key = std::hash<std::string>{}(password);
        const auto same_password = [&](std::uint32_t account) {
            std::string other = shown_password(first.content(accounts_[account].line[0]));
            const bool same = other == password;
            scrub(other);
            return same;
        };
        // One name changed and the password kept, else the password kept under other names, the fewest
        // changed first. An empty password is shared by too many accounts to tell one by it alone.
        std::uint32_t best = NO_LINE;
        for (std::size_t i = 0; i < hashes.but.size() && best == NO_LINE; ++i)
            by_names_but.offer(mix(hashes.but[i] ^ password_key), taken, [&](std::uint32_t account) {
                if (differing_names(first.content(accounts_[account].line[0]), content) != (1u << i) ||
                    !same_password(account))
                    return false;
                best = account;
                return true;
            });
        if (best == NO_LINE && !password.empty()) {
            // A password many accounts share is weighed against the first few of them only.
            int fewest = 7;
            by_password.offer(
                password_key, taken,
                [&](std::uint32_t account) {
                    if (!same_password(account))
                        return false;
                    const int changed =
                        std::popcount(differing_names(first.content(accounts_[account].line[0]), content));
                    if (changed < fewest) {
                        best = account;
                        fewest = changed;
                    }
                    return false;
                },
                64);
        }
        scrub(password);
        if (best == NO_LINE) {
            left.push_back(line);
            continue;
        }
        renamed[best] = true;
        attach(best, which, line);
        // Known by its new names from here on: where a later text has them, and where it is placed.
        const Group& g = groups_[line_groups[line]];
        add_to_group(line_groups[line], best);
        accounts_[best].branch_hash = g.branch_hash;
        accounts_[best].customer_hash = g.customer_hash;
    }
    unpaired = std::move(left);
}

std::uint32_t AccountIndex::find_group(std::uint64_t hash, std::size_t which, std::uint32_t line)
{
    const std::string_view content = texts_[which].content(line);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t group = slots_[slot];
        if (group == NO_LINE) {
            slots_[slot] = static_cast<std::uint32_t>(groups_.size());
            groups_.push_back({hash, static_cast<std::uint32_t>(which), line, NO_LINE, 0, {}, 0, 0});
            if (groups_.size() * 2 > slots_.size())
                grow_slots();
            return static_cast<std::uint32_t>(groups_.size() - 1);
        }
        const Group& g = groups_[group];
        if (g.hash != hash)
            continue;
        // Nearly every line stands unchanged in the other texts: equal bytes need no second look.
        const std::string_view known = texts_[g.text].content(g.line);
        if (known == content || keys_show_alike(known, content, 6))
            return group;
    }
}

void AccountIndex::grow_slots()
{
    slots_.assign(slots_.size() * 2, NO_LINE);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t group = 0; group < groups_.size(); ++group) {
        std::size_t slot = groups_[group].hash & mask;
        while (slots_[slot] != NO_LINE)
            slot = (slot + 1) & mask;
        slots_[slot] = group;
    }
}

bool AccountIndex::bytes_differ(std::uint32_t account, std::size_t a, std::size_t b) const
{
    const std::uint32_t la = line_of(account, a), lb = line_of(account, b);
    return texts_[a].content(la) != texts_[b].content(lb);
}

bool AccountIndex::same_version(std::uint32_t account, std::size_t a, std::size_t b) const
{
    const std::uint32_t la = line_of(account, a), lb = line_of(account, b);
    if (la == NO_LINE || lb == NO_LINE)
        return la == lb;
    const std::string_view ca = texts_[a].content(la), cb = texts_[b].content(lb);
    if (ca == cb)
        return true;
    std::string pa = shown_password(ca), pb = shown_password(cb);
    const bool same = pa == pb;
    scrub(pa);
    scrub(pb);
    // A renamed account's lines differ in their names too.
    return same && differing_names(ca, cb) == 0;
}

std::string shown_password(std::string_view line)
{
    const auto record = parse_record_line(line);
    if (!record)
        return {};
    const std::string_view password = trim_value(record->password);
    if (is_valid_utf8(password))
        return std::string(password);
    return display_text(password);
}

std::uint8_t differing_names(std::string_view a, std::string_view b)
{
    const auto ka = parse_record_keys(a), kb = parse_record_keys(b);
    if (!ka || !kb)
        return 0x3f;
    const auto va = key_values(*ka), vb = key_values(*kb);
    std::uint8_t differing = 0;
    for (std::size_t i = 0; i < va.size(); ++i)
        if (!shown_alike(va[i], vb[i]))
            differing |= static_cast<std::uint8_t>(1u << i);
    return differing;
}

bool keys_show_alike(std::string_view a, std::string_view b, std::size_t fields)
{
    const auto ka = parse_record_keys(a), kb = parse_record_keys(b);
    if (!ka || !kb)
        return false;
    const auto va = key_values(*ka), vb = key_values(*kb);
    for (std::size_t i = 0; i < fields && i < va.size(); ++i)
        if (!shown_alike(va[i], vb[i]))
            return false;
    return true;
}

} // namespace sealkeep
