// Accounts told apart by their six names as shown: each line is split and hashed once, and the lines
// are views into the texts, so a hundred thousand accounts cost a few arrays and no copy of a secret.
#include "core/account_identity.h"

#include "core/document_edit.h"
#include "core/record_line.h"
#include "core/text_encoding.h"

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
    for (std::uint32_t line = 0; line < indexed.lines.size(); ++line)
        indexed.lines[line].token = account_of_line(which, line);
}

void AccountIndex::drop_lookup_tables()
{
    // Swapped with empty ones: assigning `{}` would keep their room.
    std::unordered_map<std::string_view, std::uint32_t>().swap(plain_numbers_);
    std::vector<Group>().swap(groups_);
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<std::uint32_t>().swap(group_of_account_);
    std::vector<std::uint64_t>().swap(same_line_slots_);
    std::unordered_map<std::uint64_t, std::uint32_t>().swap(later_alike_);
}

std::uint32_t AccountIndex::group_of_same_line(std::uint64_t content_hash, std::string_view content) const
{
    const std::size_t mask = same_line_slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(content_hash >> 32);
    for (std::size_t slot = content_hash & mask;; slot = (slot + 1) & mask) {
        const std::uint64_t entry = same_line_slots_[slot];
        if (entry == ~std::uint64_t{0})
            return NO_LINE;
        const auto line = static_cast<std::uint32_t>(entry);
        if (static_cast<std::uint32_t>(entry >> 32) == tag && texts_[0].content(line) == content)
            return group_of_account_[texts_[0].lines[line].token];
    }
}

std::uint32_t AccountIndex::account_of_line(std::size_t which, std::uint32_t line)
{
    const IndexedText& text = texts_[which];
    const std::string_view bytes = text.bytes(line);
    const std::uint64_t content_hash = std::hash<std::string_view>{}(text.content(line));
    if (which != 0 && !same_line_slots_.empty()) {
        const std::uint32_t group = group_of_same_line(content_hash, text.content(line));
        if (group != NO_LINE)
            return account_in_group(group, which, line);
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
        return NOT_ACCOUNT | found->second;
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
    const std::uint32_t account = account_in_group(group, which, line);
    if (which == 0 && !same_line_slots_.empty()) {
        const std::size_t mask = same_line_slots_.size() - 1;
        std::size_t slot = content_hash & mask;
        while (same_line_slots_[slot] != ~std::uint64_t{0})
            slot = (slot + 1) & mask;
        same_line_slots_[slot] = (content_hash >> 32) << 32 | line;
    }
    return account;
}

std::uint32_t AccountIndex::account_in_group(std::uint32_t group, std::size_t which, std::uint32_t line)
{
    Group& g = groups_[group];
    const std::uint32_t n = g.seen[which]++;
    std::uint32_t* account = nullptr;
    if (n == 0) {
        account = &g.first_account;
    } else {
        account = &later_alike_.try_emplace(std::uint64_t{group} << 32 | n, NO_LINE).first->second;
    }
    if (*account == NO_LINE) {
        *account = static_cast<std::uint32_t>(accounts_.size());
        IndexedAccount& made = accounts_.emplace_back();
        made.branch_hash = g.branch_hash;
        made.customer_hash = g.customer_hash;
        group_of_account_.push_back(group);
    }
    accounts_[*account].line[which] = line;
    return *account;
}

std::uint32_t AccountIndex::find_group(std::uint64_t hash, std::size_t which, std::uint32_t line)
{
    const std::string_view content = texts_[which].content(line);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t group = slots_[slot];
        if (group == NO_LINE) {
            slots_[slot] = static_cast<std::uint32_t>(groups_.size());
            groups_.push_back({hash, static_cast<std::uint32_t>(which), line, NO_LINE, {}, 0, 0});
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
    return same;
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
