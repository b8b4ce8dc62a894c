// Holding an account across the main loop and finding it again: a pass over the lines by their bytes,
// and only when those are gone a pass by the names.
#include "core/held_account.h"

#include "core/account_identity.h"
#include "core/record_line.h"
#include "core/secret_buffer.h"
#include "core/document_edit.h"
#include "core/text_encoding.h"

#include <functional>

namespace sealkeep {

namespace {

// std::hash of the bytes: equal bytes give equal digests within one run of the program, and a held
// account is only looked for within the run that made it.
std::uint64_t digest(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

// The shown password is digested and its temporary copy scrubbed before returning, so only the
// digest outlives the call.
std::uint64_t password_digest(std::string_view line)
{
    std::string password = shown_password(line);
    const std::uint64_t result = digest(password);
    scrub(password);
    return result;
}

// Everything before the password token; empty when the line has no password token, which
// hold_account and find_held_account treat as a line that is no record.
std::string_view names_of(std::string_view line)
{
    const auto start = password_token_start(line);
    return start ? line.substr(0, *start) : std::string_view{};
}

// The line ending is cut off, so a line whose ending alone changed keeps the same bytes and the
// same digest.
std::string_view content_at(const Document& document, std::uint32_t line)
{
    return without_line_ending(document.line_bytes(document.lines()[line]));
}

// Always in this order: AlikeTest compares the held values and a line's values by index.
std::array<std::string_view, 6> values_of(const RecordKeys& keys)
{
    return {keys.customer, keys.group, keys.server, keys.service, keys.serviceplus, keys.user};
}

// Whether record lines show alike in all six names, the held one split once: most lines differ in a value
// whose bytes are UTF-8 on both sides, told apart without converting anything.
class AlikeTest {
public:
    // `names_` is a view, so the test must not outlive the string it was built from. When the
    // names do not parse, `held_` stays six empty views.
    explicit AlikeTest(std::string_view names) : names_(names)
    {
        if (const auto keys = parse_record_keys(names))
            held_ = values_of(*keys);
    }

    // Each trimmed value pair is checked in turn. Bytes that differ while both are valid UTF-8
    // settle it at once as not alike. For example, a held user "jörg" in UTF-8 against a Latin-1
    // 0xF6 byte is invalid UTF-8 on one side, so it only sets `converted` and lets keys_show_alike
    // compare the names as shown.
    bool operator()(std::string_view line) const
    {
        const auto keys = parse_record_keys(line);
        if (!keys)
            return false;
        const auto values = values_of(*keys);
        bool converted = false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string_view a = trim_value(held_[i]), b = trim_value(values[i]);
            if (a == b)
                continue;
            if (is_valid_utf8(a) && is_valid_utf8(b))
                return false;
            converted = true;
        }
        // Latin-1 against UTF-8: the names as shown decide.
        return !converted || keys_show_alike(names_, line, 6);
    }

private:
    std::string_view names_;
    std::array<std::string_view, 6> held_{};
};

} // namespace

// Copies and moves are defaulted, so every copy scrubs its own names when it goes.
HeldAccount::~HeldAccount()
{
    scrub(names);
}

HeldAccount hold_account(const Document& document, std::uint32_t line)
{
    HeldAccount held;
    held.document = document.serial();
    held.line = line;
    // A line past the end, or one without a password token, keeps its serial and line but empty
    // names, so find_held_account reports it Gone even in this document.
    if (line >= document.lines().size())
        return held;
    const std::string_view content = content_at(document, line);
    held.names = names_of(content);
    if (held.names.empty())
        return held;
    held.line_digest = digest(content);
    held.password_digest = password_digest(content);
    const AlikeTest alike(held.names);
    // Counts only records before `line`; the break relies on records() being listed in ascending
    // line order.
    for (std::size_t r = 0; r < document.records().size(); ++r) {
        const std::uint32_t other = document.records()[r].line();
        if (other >= line)
            break;
        const std::string_view bytes = content_at(document, other);
        if (bytes == content)
            ++held.same_before;
        else if (alike(bytes))
            ++held.alike_before;
    }
    // Twins of the same bytes are alike too.
    held.alike_before += held.same_before;
    return held;
}

FoundAccount find_held_account(const Document& document, const HeldAccount& held)
{
    // In the document it was taken from, nothing is searched: the held line is taken as it stands.
    if (document.serial() == held.document)
        return {held.names.empty() ? HeldState::Gone : HeldState::Same, held.line};
    if (held.names.empty())
        return {};
    FoundAccount same, alike;
    std::uint32_t same_seen = 0, alike_seen = 0;
    for (std::size_t r = 0; r < document.records().size() && same_seen <= held.same_before; ++r) {
        const std::uint32_t line = document.records()[r].line();
        const std::string_view bytes = content_at(document, line);
        if (digest(bytes) == held.line_digest) {
            same = {HeldState::Same, line};
            ++same_seen;
        }
    }
    if (same.state == HeldState::Same)
        return same;
    // Reached only when no line has the held bytes; the same counting over alike lines yields
    // Changed, or the default Gone when none is alike.
    const AlikeTest is_alike(held.names);
    for (std::size_t r = 0; r < document.records().size() && alike_seen <= held.alike_before; ++r) {
        const std::uint32_t line = document.records()[r].line();
        if (is_alike(content_at(document, line))) {
            alike = {HeldState::Changed, line};
            ++alike_seen;
        }
    }
    return alike;
}

SideChange change_since_held(const Document& document, const HeldAccount& held, std::uint32_t line)
{
    const std::string_view bytes = content_at(document, line);
    const bool password = password_digest(bytes) != held.password_digest;
    // The names compare byte for byte. The whole-line digest counts only when the password is
    // unchanged, since a new password alone already changes it.
    const bool other = names_of(bytes) != held.names || (!password && digest(bytes) != held.line_digest);
    if (password && other)
        return SideChange::PasswordAndOtherChanged;
    return password ? SideChange::PasswordChanged : SideChange::OtherFieldsChanged;
}

// All six stay empty when the held names do not parse, including for a held line that was no
// record.
std::array<std::string, 6> held_names_shown(const HeldAccount& held)
{
    std::array<std::string, 6> shown;
    const auto keys = parse_record_keys(held.names);
    if (!keys)
        return shown;
    const std::array<std::string_view, 6> values{keys->customer, keys->group,       keys->server,
                                                 keys->service,  keys->serviceplus, keys->user};
    for (std::size_t i = 0; i < values.size(); ++i)
        shown[i] = display_text(trim_value(values[i]));
    return shown;
}

bool held_user_is(const HeldAccount& held, std::string_view user)
{
    const auto keys = parse_record_keys(held.names);
    if (!keys)
        return false;
    // The display copy of the user is scrubbed after the comparison; unparsable names give false.
    std::string shown = display_text(keys->user);
    const bool same = shown == trim_value(user);
    scrub(shown);
    return same;
}

} // namespace sealkeep
