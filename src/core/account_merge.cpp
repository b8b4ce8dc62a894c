// The three-way merge. Each text is indexed once (core/account_identity.h); ours and theirs are each
// matched line by line against the base, accounts standing for themselves and anchoring the rest; the
// stretches where the texts part are merged as accounts (each by its own versions) and as the lines
// between them (by their place). An account both sides changed in different fields (one renamed it, the
// other gave it a new password) is merged field by field. The plan keeps numbers and views only, and the
// few lines made of both sides' fields in scrubbed memory: the merged text is written straight into
// scrubbed memory once every conflict has its side.
#include "core/account_merge.h"

#include "core/account_identity.h"
#include "core/record_line.h"
#include "core/document_edit.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#ifdef __GLIBC__
#include <malloc.h> // malloc_trim
#endif

namespace sealkeep {

namespace {

constexpr std::size_t BASE = 0, OURS = 1, THEIRS = 2;
// The lines made of both sides' changes, where the merged text's lines name their text.
constexpr std::size_t COMBINED = 3;

// Gaps between anchors larger than this (lines of one side times lines of the other) are not searched
// for common lines: a stretch that large that shares no account is taken as replaced.
constexpr std::size_t MAX_SMALL_MATCH = std::size_t{1} << 20;

// For each line of one text, the line of the other it stands for (NO_LINE: none). Accounts, known in
// both, and lines that stand once in each, anchor the match in the longest run of the same order; the
// stretches between anchors are matched by their common ends and, when small, by a common subsequence.
// Anchors are sought over the whole texts only, so a file sorted anew costs no more than n log n.
class LineMatcher {
public:
    LineMatcher(const AccountIndex& index, std::size_t from, std::size_t to)
        : index_(index), from_(index.text(from)), to_(index.text(to)), from_which_(from), to_which_(to)
    {
    }

    std::vector<std::uint32_t> run()
    {
        match_.assign(from_.lines.size(), NO_LINE);
        match_range(0, size(from_), 0, size(to_), true);
        return std::move(match_);
    }

private:
    static std::uint32_t size(const IndexedText& text) { return static_cast<std::uint32_t>(text.lines.size()); }
    std::uint32_t a(std::uint32_t line) const { return from_.lines[line].token; }
    std::uint32_t b(std::uint32_t line) const { return to_.lines[line].token; }

    // Where the other text has a line that stands once in each, or NO_LINE.
    std::uint32_t unique_match(std::uint32_t token) const
    {
        if ((token & NOT_ACCOUNT) == 0)
            return index_.line_of(token, to_which_);
        const IndexedPlainLine& plain = index_.plain_lines()[token & ~NOT_ACCOUNT];
        return plain.count[from_which_] == 1 && plain.count[to_which_] == 1 ? plain.line[to_which_] : NO_LINE;
    }

    void match_range(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1, bool anchors)
    {
        while (a0 < a1 && b0 < b1 && a(a0) == b(b0))
            match_[a0++] = b0++;
        while (a0 < a1 && b0 < b1 && a(a1 - 1) == b(b1 - 1))
            match_[--a1] = --b1;
        if (a0 == a1 || b0 == b1)
            return;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        if (anchors)
            for (std::uint32_t line = a0; line < a1; ++line) {
                const std::uint32_t other = unique_match(a(line));
                if (other != NO_LINE && other >= b0 && other < b1)
                    pairs.emplace_back(line, other);
            }
        if (pairs.empty()) {
            match_small(a0, a1, b0, b1);
            return;
        }
        std::uint32_t next_a = a0, next_b = b0;
        for (const auto& [line, other] : longest_in_order(pairs)) {
            match_range(next_a, line, next_b, other, false);
            match_[line] = other;
            next_a = line + 1;
            next_b = other + 1;
        }
        match_range(next_a, a1, next_b, b1, false);
    }

    // The pairs, in order of the first text, whose lines in the second stand in the same order: the
    // longest such run (patience sorting).
    static std::vector<std::pair<std::uint32_t, std::uint32_t>>
    longest_in_order(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs)
    {
        std::vector<std::uint32_t> tails; // by length - 1: the pair ending the best run of that length
        std::vector<std::uint32_t> previous(pairs.size(), NO_LINE);
        for (std::uint32_t i = 0; i < pairs.size(); ++i) {
            const auto at = std::lower_bound(tails.begin(), tails.end(), pairs[i].second,
                                             [&](std::uint32_t t, std::uint32_t value) { return pairs[t].second < value; });
            if (at != tails.begin())
                previous[i] = *(at - 1);
            if (at == tails.end())
                tails.push_back(i);
            else
                *at = i;
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> run(tails.size());
        for (std::uint32_t i = tails.back(), n = static_cast<std::uint32_t>(tails.size()); n > 0; i = previous[i])
            run[--n] = pairs[i];
        return run;
    }

    void match_small(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1)
    {
        const std::size_t na = a1 - a0, nb = b1 - b0;
        if ((na + 1) * (nb + 1) > MAX_SMALL_MATCH)
            return;
        // lengths[i][j]: the longest common subsequence of the lines from a0 + i and from b0 + j on.
        std::vector<std::uint32_t> lengths((na + 1) * (nb + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lengths[i * (nb + 1) + j]; };
        for (std::size_t i = na; i-- > 0;)
            for (std::size_t j = nb; j-- > 0;)
                at(i, j) = a(a0 + i) == b(b0 + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        for (std::size_t i = 0, j = 0; i < na && j < nb;) {
            if (a(a0 + i) == b(b0 + j)) {
                match_[a0 + i] = b0 + static_cast<std::uint32_t>(j);
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }

    const AccountIndex& index_;
    const IndexedText& from_;
    const IndexedText& to_;
    std::size_t from_which_, to_which_;
    std::vector<std::uint32_t> match_;
};

// What the merge keeps of an account.
enum Outcome : std::uint8_t {
    KEEP_THEIRS = 0,
    KEEP_OURS = 1,
    IN_CONFLICT = 2,
    // A line made of ours' changes and theirs' (a rename on one side, a new password on the other).
    KEEP_COMBINED = 3,
    OUTCOME_MASK = 3,
    // Theirs added or changed it: kept as theirs, its row is marked as come in.
    THEIRS_BROUGHT = 4,
};

// A stretch of the three texts: lines all three have (matched), or a stretch where they part, whose
// lines that are no account come from one side.
struct Segment {
    enum class Kind : std::uint8_t { Stable, TheirsLines, OursLines, Conflict };
    Kind kind;
    std::uint32_t conflict; // Conflict: its number
    std::uint32_t o0, o1, t0, t1;
};

// The bytes of a record line up to its password's token: where what is not the password stands.
std::string_view before_password(std::string_view content)
{
    std::size_t at = 0;
    for (int field = 0; field < 6; ++field) {
        at = content.find(';', at);
        if (at == std::string_view::npos)
            return content;
        ++at;
    }
    return content.substr(0, at);
}

SideChange account_change(const AccountIndex& index, std::uint32_t account, std::size_t side)
{
    const std::uint32_t was = index.line_of(account, BASE), is = index.line_of(account, side);
    if (was == NO_LINE)
        return is == NO_LINE ? SideChange::Unchanged : SideChange::Added;
    if (is == NO_LINE)
        return SideChange::Deleted;
    const std::string_view before = index.text(BASE).content(was), after = index.text(side).content(is);
    if (before == after)
        return SideChange::Unchanged;
    std::string old_password = shown_password(before), new_password = shown_password(after);
    const bool password = old_password != new_password;
    scrub(old_password);
    scrub(new_password);
    if (!password)
        return SideChange::OtherFieldsChanged;
    return before_password(before) == before_password(after) ? SideChange::PasswordChanged
                                                             : SideChange::PasswordAndOtherChanged;
}

// The seven tokens of a record line: each name's, and the password's with all that follows it. Each of
// the first six ends at a ";" in a record line.
std::array<std::string_view, 7> record_tokens(std::string_view content)
{
    std::array<std::string_view, 7> tokens;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t end = std::min(content.find(';', at), content.size());
        tokens[i] = content.substr(at, end - at);
        at = std::min(end + 1, content.size());
    }
    tokens[6] = content.substr(at);
    return tokens;
}

constexpr std::uint8_t PASSWORD_FIELD = 1u << 6;
constexpr std::uint8_t NAME_FIELDS = PASSWORD_FIELD - 1;

// Ours' tokens where `from_ours` has their bit (bit 6 for the password), theirs' elsewhere. Tokens of a
// Latin-1 line beside a UTF-8 one are written in UTF-8, so that the line shows each as its side did.
void append_combined(SecretBuffer& out, std::string_view ours, std::string_view theirs, std::uint8_t from_ours)
{
    const auto ours_tokens = record_tokens(ours), theirs_tokens = record_tokens(theirs);
    const bool ours_utf8 = is_valid_utf8(ours), theirs_utf8 = is_valid_utf8(theirs);
    for (std::size_t i = 0; i < ours_tokens.size(); ++i) {
        if (i > 0)
            out.push_back(';');
        const bool mine = ((from_ours >> i) & 1) != 0;
        const std::string_view token = mine ? ours_tokens[i] : theirs_tokens[i];
        if (ours_utf8 != theirs_utf8 && !(mine ? ours_utf8 : theirs_utf8))
            append_display_text(out, token);
        else
            out.append(token);
    }
}

// The six names of a record line as shown, customer first.
void shown_names(std::string_view line, std::array<std::string, 6>& names)
{
    if (const auto keys = parse_record_keys(line)) {
        const std::array<std::string_view, 6> values{keys->customer, keys->group,       keys->server,
                                                     keys->service,  keys->serviceplus, keys->user};
        for (std::size_t i = 0; i < values.size(); ++i)
            names[i] = display_text(trim_value(values[i]));
    }
}

// Which of the seven fields (bit 6: the password) two record lines show differently.
std::uint8_t differing_fields(std::string_view a, std::string_view b)
{
    std::string pa = shown_password(a), pb = shown_password(b);
    const bool password = pa != pb;
    scrub(pa);
    scrub(pb);
    return differing_names(a, b) | (password ? PASSWORD_FIELD : 0);
}

// Appends lines as shown, joined by "\n", to a string that holds plaintext.
void append_shown_line(std::string& out, std::string_view line)
{
    if (!out.empty())
        append_secret(out, "\n");
    std::string shown = display_text(line);
    append_secret(out, shown);
    scrub(shown);
}

} // namespace

struct MergePlan::State {
    AccountIndex index;
    std::vector<std::uint8_t> outcome; // by account
    std::unordered_map<std::uint32_t, std::uint32_t> conflict_of; // account to its conflict
    // The lines made of both sides' changes (no ending: they take theirs'), by account: kept as
    // KEEP_COMBINED, or offered with a conflict.
    std::unordered_map<std::uint32_t, std::uint32_t> combined_of;
    SecretBuffer combined_bytes;
    IndexedText combined;
    std::vector<Segment> segments;
    // Accounts theirs does not have that the merge may keep as ours, in ours' order: placed as new.
    std::vector<std::uint32_t> ours_only;
    std::vector<MergeConflict> conflicts;
    AccountChanges theirs_changes;
    AccountChanges ours_changes;
    std::string_view ending = "\n";

    void decide_accounts();
    std::uint8_t decide_fields(std::uint32_t account);
    void add_combined(std::uint32_t account, std::uint8_t from_ours);
    const IndexedText& text_of(std::uint8_t which) const { return which < 3 ? index.text(which) : combined; }
    void split_into_segments();
    void add_account_conflict(std::uint32_t account);
    Segment::Kind merge_plain_lines(std::uint32_t b0, std::uint32_t b1, std::uint32_t o0, std::uint32_t o1,
                                    std::uint32_t t0, std::uint32_t t1);

    // One line of the merged text: a line of one text, with its own ending or theirs' line's.
    struct Node {
        std::uint32_t line;
        std::uint32_t ending_line; // NO_LINE: its own
        std::uint32_t next;
        std::uint8_t text;
        bool incoming;
    };
    std::vector<Node> assemble(const std::vector<MergeSide>& choices) const;
    std::uint8_t resolved(std::uint32_t account, const std::vector<MergeSide>& choices) const;
};

void MergePlan::State::decide_accounts()
{
    const std::size_t accounts = index.accounts().size();
    outcome.assign(accounts, KEEP_THEIRS);
    for (std::uint32_t account = 0; account < accounts; ++account) {
        const bool in_base = index.line_of(account, BASE) != NO_LINE;
        for (const auto& [side, changes] : {std::pair{OURS, &ours_changes}, std::pair{THEIRS, &theirs_changes}}) {
            const bool in_side = index.line_of(account, side) != NO_LINE;
            if (!in_base && in_side)
                ++changes->added;
            else if (in_base && !in_side)
                ++changes->deleted;
            else if (in_base && in_side && index.bytes_differ(account, BASE, side))
                ++changes->changed;
        }
        std::uint8_t& decided = outcome[account];
        if (index.same_version(account, BASE, OURS))
            decided = KEEP_THEIRS;
        else if (index.same_version(account, BASE, THEIRS))
            decided = KEEP_OURS;
        else if (index.same_version(account, OURS, THEIRS))
            decided = KEEP_THEIRS;
        else
            decided = decide_fields(account);
        const std::uint32_t theirs = index.line_of(account, THEIRS);
        if (theirs != NO_LINE && (!in_base || index.bytes_differ(account, BASE, THEIRS)))
            decided |= THEIRS_BROUGHT;
    }
    const IndexedText& ours = index.text(OURS);
    for (std::uint32_t line = 0; line < ours.lines.size(); ++line) {
        const std::uint32_t account = ours.lines[line].token;
        if (ours.is_account(line) && index.line_of(account, THEIRS) == NO_LINE &&
            (outcome[account] & OUTCOME_MASK) != KEEP_THEIRS)
            ours_only.push_back(account);
    }
    // The buffer no longer grows: the lines can be looked at where they stand.
    combined.text = combined_bytes.view();
}

// Both sides changed the account, and differently: what each changed, field by field. Changes to
// different fields (a rename on one side, a new password on the other) make one line; where both
// changed one field differently it is a conflict, offered with a combination when one of ours' and
// theirs' changes would otherwise be lost whichever side is chosen.
std::uint8_t MergePlan::State::decide_fields(std::uint32_t account)
{
    const std::uint32_t was = index.line_of(account, BASE), own = index.line_of(account, OURS),
                        other = index.line_of(account, THEIRS);
    if (was == NO_LINE || own == NO_LINE || other == NO_LINE)
        return IN_CONFLICT;
    const std::string_view base_line = index.text(BASE).content(was), ours_line = index.text(OURS).content(own),
                           theirs_line = index.text(THEIRS).content(other);
    const std::uint8_t ours_fields = differing_fields(base_line, ours_line),
                       theirs_fields = differing_fields(base_line, theirs_line),
                       apart = differing_fields(ours_line, theirs_line);
    const std::uint8_t clash = ours_fields & theirs_fields & apart;
    if (clash == 0) {
        if ((ours_fields & ~theirs_fields) == 0)
            return KEEP_THEIRS; // theirs made ours' changes too
        if ((theirs_fields & ~ours_fields) == 0)
            return KEEP_OURS;
        add_combined(account, ours_fields);
        return KEEP_COMBINED;
    }
    // Ours' names with theirs' password where both clash, else theirs' names with ours' password: the
    // first that is neither side's line as it stands.
    for (const std::uint8_t mine : {NAME_FIELDS, PASSWORD_FIELD}) {
        const std::uint8_t from_ours = (ours_fields & ~clash) | (clash & mine);
        if ((apart & ~from_ours) != 0 && (apart & from_ours) != 0) {
            add_combined(account, from_ours);
            break;
        }
    }
    return IN_CONFLICT;
}

void MergePlan::State::add_combined(std::uint32_t account, std::uint8_t from_ours)
{
    const std::size_t at = combined_bytes.size();
    append_combined(combined_bytes, index.text(OURS).content(index.line_of(account, OURS)),
                    index.text(THEIRS).content(index.line_of(account, THEIRS)), from_ours);
    combined_of.emplace(account, static_cast<std::uint32_t>(combined.lines.size()));
    combined.lines.push_back(
        {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(combined_bytes.size() - at), account});
}

void MergePlan::State::add_account_conflict(std::uint32_t account)
{
    if ((outcome[account] & OUTCOME_MASK) != IN_CONFLICT || conflict_of.contains(account))
        return;
    conflict_of.emplace(account, static_cast<std::uint32_t>(conflicts.size()));
    MergeConflict& conflict = conflicts.emplace_back();
    const std::uint32_t ours = index.line_of(account, OURS), theirs = index.line_of(account, THEIRS);
    const std::string_view any = theirs != NO_LINE ? index.text(THEIRS).content(theirs)
                                 : ours != NO_LINE ? index.text(OURS).content(ours)
                                                   : index.text(BASE).content(index.line_of(account, BASE));
    shown_names(any, conflict.key);
    // A rename shows what it renamed.
    if (const std::uint32_t was = index.line_of(account, BASE); was != NO_LINE) {
        shown_names(index.text(BASE).content(was), conflict.base_key);
        conflict.ours_key = conflict.base_key;
        if (ours != NO_LINE)
            shown_names(index.text(OURS).content(ours), conflict.ours_key);
    }
    conflict.ours = account_change(index, account, OURS);
    conflict.theirs = account_change(index, account, THEIRS);
    if (ours != NO_LINE)
        conflict.ours_password = shown_password(index.text(OURS).content(ours));
    if (theirs != NO_LINE)
        conflict.theirs_password = shown_password(index.text(THEIRS).content(theirs));
    if (const auto combined_line = combined_of.find(account); combined_line != combined_of.end()) {
        conflict.combinable = true;
        const std::string_view line = combined.content(combined_line->second);
        shown_names(line, conflict.combined_key);
        conflict.combined_password = shown_password(line);
    }
}

Segment::Kind MergePlan::State::merge_plain_lines(std::uint32_t b0, std::uint32_t b1, std::uint32_t o0,
                                                  std::uint32_t o1, std::uint32_t t0, std::uint32_t t1)
{
    const auto plain = [&](std::size_t which, std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t> lines;
        const IndexedText& text = index.text(which);
        for (std::uint32_t line = from; line < to; ++line)
            if (!text.is_account(line))
                lines.push_back(line);
        return lines;
    };
    const auto tokens = [&](std::size_t which, const std::vector<std::uint32_t>& lines) {
        std::vector<std::uint32_t> result;
        for (std::uint32_t line : lines)
            result.push_back(index.text(which).lines[line].token);
        return result;
    };
    const auto base_lines = plain(BASE, b0, b1), ours_lines = plain(OURS, o0, o1), theirs_lines = plain(THEIRS, t0, t1);
    const auto base_tokens = tokens(BASE, base_lines), ours_tokens = tokens(OURS, ours_lines),
               theirs_tokens = tokens(THEIRS, theirs_lines);
    if (ours_tokens == base_tokens || ours_tokens == theirs_tokens)
        return Segment::Kind::TheirsLines;
    if (theirs_tokens == base_tokens)
        return Segment::Kind::OursLines;

    MergeConflict& conflict = conflicts.emplace_back();
    conflict.account = false;
    for (std::uint32_t line : base_lines)
        append_shown_line(conflict.key[0], index.text(BASE).content(line));
    for (std::uint32_t line : ours_lines)
        append_shown_line(conflict.ours_password, index.text(OURS).content(line));
    for (std::uint32_t line : theirs_lines)
        append_shown_line(conflict.theirs_password, index.text(THEIRS).content(line));
    const auto change = [&](const std::vector<std::uint32_t>& side) {
        if (base_tokens.empty())
            return SideChange::Added;
        return side.empty() ? SideChange::Deleted : SideChange::OtherFieldsChanged;
    };
    conflict.ours = change(ours_tokens);
    conflict.theirs = change(theirs_tokens);
    return Segment::Kind::Conflict;
}

void MergePlan::State::split_into_segments()
{
    const std::vector<std::uint32_t> ours_match = LineMatcher(index, BASE, OURS).run();
    const std::vector<std::uint32_t> theirs_match = LineMatcher(index, BASE, THEIRS).run();
    const IndexedText &base = index.text(BASE), &ours = index.text(OURS), &theirs = index.text(THEIRS);
    const auto nb = static_cast<std::uint32_t>(base.lines.size());
    const auto no = static_cast<std::uint32_t>(ours.lines.size());
    const auto nt = static_cast<std::uint32_t>(theirs.lines.size());

    std::uint32_t b = 0, o = 0, t = 0;
    while (b < nb || o < no || t < nt) {
        // Lines all three have, one after another.
        const std::uint32_t stable_from = t;
        while (b < nb && ours_match[b] == o && theirs_match[b] == t) {
            if (theirs.is_account(t))
                add_account_conflict(theirs.lines[t].token);
            ++b;
            ++o;
            ++t;
        }
        if (t > stable_from)
            segments.push_back({Segment::Kind::Stable, 0, 0, 0, stable_from, t});
        if (b == nb && o == no && t == nt)
            break;
        // Where they part: up to the next base line both others have.
        std::uint32_t end = b;
        while (end < nb && (ours_match[end] == NO_LINE || theirs_match[end] == NO_LINE))
            ++end;
        const std::uint32_t o_end = end < nb ? ours_match[end] : no, t_end = end < nb ? theirs_match[end] : nt;
        for (std::uint32_t line = t; line < t_end; ++line)
            if (theirs.is_account(line))
                add_account_conflict(theirs.lines[line].token);
        for (std::uint32_t line = o; line < o_end; ++line)
            if (ours.is_account(line))
                add_account_conflict(ours.lines[line].token);
        const std::size_t conflicts_before = conflicts.size();
        const Segment::Kind kind = merge_plain_lines(b, end, o, o_end, t, t_end);
        segments.push_back({kind, static_cast<std::uint32_t>(conflicts_before), o, o_end, t, t_end});
        b = end;
        o = o_end;
        t = t_end;
    }
}

std::uint8_t MergePlan::State::resolved(std::uint32_t account, const std::vector<MergeSide>& choices) const
{
    const std::uint8_t decided = outcome[account] & OUTCOME_MASK;
    if (decided != IN_CONFLICT)
        return decided;
    switch (choices[conflict_of.at(account)]) {
    case MergeSide::Ours:
        return KEEP_OURS;
    case MergeSide::Combined:
        return KEEP_COMBINED;
    case MergeSide::Theirs:
        break;
    }
    return KEEP_THEIRS;
}

std::vector<MergePlan::State::Node> MergePlan::State::assemble(const std::vector<MergeSide>& choices) const
{
    if (choices.size() != conflicts.size())
        throw std::invalid_argument("plan_merge: one choice per conflict");
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == MergeSide::Combined && !conflicts[i].combinable)
            throw std::invalid_argument("plan_merge: no combination offered for this conflict");
    const IndexedText &ours = index.text(OURS), &theirs = index.text(THEIRS);
    std::vector<Node> nodes;
    nodes.reserve(theirs.lines.size() + ours_only.size() + 1);
    nodes.push_back({NO_LINE, NO_LINE, NO_LINE, 0, false}); // before the first line
    const auto append = [&](std::size_t text, std::uint32_t line, std::uint32_t ending_line, bool incoming) {
        nodes.back().next = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back({line, ending_line, NO_LINE, static_cast<std::uint8_t>(text), incoming});
    };
    const auto theirs_line = [&](std::uint32_t line) {
        if (!theirs.is_account(line)) {
            append(THEIRS, line, NO_LINE, false);
            return;
        }
        const std::uint32_t account = theirs.lines[line].token;
        const std::uint8_t kept = resolved(account, choices);
        if (kept == KEEP_THEIRS) {
            append(THEIRS, line, NO_LINE, (outcome[account] & THEIRS_BROUGHT) != 0);
            return;
        }
        if (kept == KEEP_COMBINED) {
            append(COMBINED, combined_of.at(account), line, (outcome[account] & THEIRS_BROUGHT) != 0);
            return;
        }
        // Ours' version where theirs has the line, with theirs' line ending; or ours deleted it.
        const std::uint32_t own = index.line_of(account, OURS);
        if (own != NO_LINE)
            append(OURS, own, line, false);
    };

    for (const Segment& segment : segments) {
        const bool ours_lines = segment.kind == Segment::Kind::OursLines ||
                                (segment.kind == Segment::Kind::Conflict && choices[segment.conflict] == MergeSide::Ours);
        if (!ours_lines) {
            for (std::uint32_t line = segment.t0; line < segment.t1; ++line)
                theirs_line(line);
            continue;
        }
        // Ours' lines that are no account, with theirs' accounts of the stretch between them: each
        // account both have here stands where ours has it, among ours' lines.
        std::uint32_t next = segment.o0;
        const auto ours_plain_until = [&](std::uint32_t end) {
            for (; next < end; ++next)
                if (!ours.is_account(next))
                    append(OURS, next, NO_LINE, false);
        };
        for (std::uint32_t line = segment.t0; line < segment.t1; ++line) {
            if (!theirs.is_account(line))
                continue;
            const std::uint32_t own = index.line_of(theirs.lines[line].token, OURS);
            if (own != NO_LINE && own >= next && own < segment.o1) {
                ours_plain_until(own);
                next = own + 1;
            }
            theirs_line(line);
        }
        ours_plain_until(segment.o1);
    }

    // Accounts only ours has are placed as a new account is, one after another in ours' order: after
    // the last account of the same branch, else of the same customer, else at the end.
    std::vector<std::uint32_t> placed;
    for (std::uint32_t account : ours_only)
        if (resolved(account, choices) == KEEP_OURS)
            placed.push_back(account);
    if (placed.empty())
        return nodes;
    std::unordered_set<std::uint64_t> branches, customers;
    for (std::uint32_t account : placed) {
        branches.insert(index.accounts()[account].branch_hash);
        customers.insert(index.accounts()[account].customer_hash);
    }
    std::unordered_map<std::uint64_t, std::uint32_t> last_of_branch, last_of_customer;
    // Before placing, the nodes stand in the text's order.
    for (std::uint32_t at = 1; at < nodes.size(); ++at) {
        const IndexedText& text = text_of(nodes[at].text);
        if (!text.is_account(nodes[at].line))
            continue;
        const IndexedAccount& account = index.accounts()[text.lines[nodes[at].line].token];
        if (branches.contains(account.branch_hash))
            last_of_branch[account.branch_hash] = at;
        if (customers.contains(account.customer_hash))
            last_of_customer[account.customer_hash] = at;
    }
    std::uint32_t last = static_cast<std::uint32_t>(nodes.size() - 1);
    const auto content = [&](std::uint32_t node) { return text_of(nodes[node].text).content(nodes[node].line); };
    for (std::uint32_t account : placed) {
        const IndexedAccount& indexed = index.accounts()[account];
        const std::uint32_t own = indexed.line[OURS];
        // Equal hashes are checked against the names themselves.
        const auto alike = [&](const std::unordered_map<std::uint64_t, std::uint32_t>& last_of, std::uint64_t hash,
                               std::size_t fields) {
            const auto found = last_of.find(hash);
            if (found == last_of.end() || !keys_show_alike(content(found->second), ours.content(own), fields))
                return NO_LINE;
            return found->second;
        };
        std::uint32_t after = alike(last_of_branch, indexed.branch_hash, 5);
        if (after == NO_LINE)
            after = alike(last_of_customer, indexed.customer_hash, 1);
        if (after == NO_LINE)
            after = last;
        const auto added = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back({own, NO_LINE, nodes[after].next, OURS, false});
        nodes[after].next = added;
        if (after == last)
            last = added;
        last_of_branch[indexed.branch_hash] = added;
        last_of_customer[indexed.customer_hash] = added;
    }
    return nodes;
}

MergeConflict::~MergeConflict()
{
    for (std::string& value : key)
        scrub(value);
    for (auto* names : {&base_key, &ours_key, &combined_key})
        for (std::string& value : *names)
            scrub(value);
    scrub(combined_password);
    scrub(ours_password);
    scrub(theirs_password);
}

MergePlan::MergePlan() : state_(std::make_unique<State>()) {}
MergePlan::~MergePlan() = default;
MergePlan::MergePlan(MergePlan&&) noexcept = default;
MergePlan& MergePlan::operator=(MergePlan&&) noexcept = default;

const std::vector<MergeConflict>& MergePlan::conflicts() const
{
    return state_->conflicts;
}

const AccountChanges& MergePlan::theirs_changes() const
{
    return state_->theirs_changes;
}

const AccountChanges& MergePlan::ours_changes() const
{
    return state_->ours_changes;
}

SecretBuffer MergePlan::text(const std::vector<MergeSide>& choices) const
{
    const std::vector<State::Node> nodes = state_->assemble(choices);
    const IndexedText& theirs = state_->index.text(THEIRS);
    SecretBuffer merged;
    // Lines that follow one another in one text are written as one stretch.
    const char* pending = nullptr;
    std::size_t pending_size = 0;
    const auto write = [&](std::string_view bytes) {
        if (pending != nullptr && pending + pending_size == bytes.data()) {
            pending_size += bytes.size();
            return;
        }
        if (pending_size > 0)
            merged.append(std::string_view(pending, pending_size));
        pending = bytes.data();
        pending_size = bytes.size();
    };
    for (std::uint32_t at = nodes[0].next; at != NO_LINE; at = nodes[at].next) {
        const State::Node& node = nodes[at];
        const IndexedText& text = state_->text_of(node.text);
        write(text.content(node.line));
        std::string_view ending = node.ending_line != NO_LINE ? theirs.ending(node.ending_line) : text.ending(node.line);
        // Only a last line lacks its ending; one that no longer is last gets the file's.
        if (ending.empty() && node.next != NO_LINE)
            ending = state_->ending;
        if (!ending.empty())
            write(ending);
    }
    write({});
    return merged;
}

std::vector<std::uint32_t> MergePlan::incoming_lines(const std::vector<MergeSide>& choices) const
{
    const std::vector<State::Node> nodes = state_->assemble(choices);
    std::vector<std::uint32_t> lines;
    std::uint32_t number = 0;
    for (std::uint32_t at = nodes[0].next; at != NO_LINE; at = nodes[at].next, ++number)
        if (nodes[at].incoming)
            lines.push_back(number);
    return lines;
}

MergePlan plan_merge(std::string_view base, std::string_view ours, std::string_view theirs)
{
    MergePlan plan;
    MergePlan::State& state = *plan.state_;
    state.index.add_text(BASE, base);
    state.index.add_text(OURS, ours);
    state.index.add_text(THEIRS, theirs);
    state.index.drop_lookup_tables();
#ifdef __GLIBC__
    // The tables were the size of the texts: their pages go back to the system now, not at the next
    // trim, so that they do not stand beside the merged text.
    malloc_trim(0);
#endif
    for (std::size_t which : {THEIRS, OURS, BASE})
        if (state.index.text(which).text.find('\n') != std::string_view::npos) {
            state.ending = state.index.text(which).first_ending();
            break;
        }
    state.decide_accounts();
    state.split_into_segments();
    return plan;
}

} // namespace sealkeep
