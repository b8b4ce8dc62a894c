// Finding a conflict copy's base among the texts the file had, and the base that leaves every
// difference to the user when none is found.
#include "core/copy_base.h"

#include "core/account_identity.h"
#include "core/record_line.h"

#include <cstdint>
#include <string>

namespace sealkeep {

namespace {

constexpr std::size_t CANDIDATE = 0, OLDER = 1, COPY = 2;

// Whether the copy holds some account as `older` holds it, where `candidate` holds it otherwise: the
// copy has not seen that change of the file, so it started before `candidate` was written.
bool copy_predates(std::string_view candidate, std::string_view older, std::string_view copy)
{
    AccountIndex index;
    index.add_text(CANDIDATE, candidate);
    index.add_text(OLDER, older);
    index.add_text(COPY, copy);
    index.drop_lookup_tables();
    for (std::uint32_t account = 0; account < index.accounts().size(); ++account)
        if (!index.same_version(account, CANDIDATE, COPY) && index.same_version(account, OLDER, COPY) &&
            !index.same_version(account, OLDER, CANDIDATE))
            return true;
    return false;
}

// The record line with its password token replaced by one whose password is the old one and a byte
// more: the same account, in a version no text holds.
void append_unheld_version(SecretBuffer& out, std::string_view content)
{
    const std::optional<std::size_t> start = password_token_start(content);
    if (!start)
        return;
    constexpr std::string_view key = "password=";
    std::string_view token = content.substr(*start);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
        token.remove_prefix(1);
    // The short forms of the token ("", "pass") hold an empty password.
    const std::string_view password = token.starts_with(key) ? token.substr(key.size()) : std::string_view{};
    out.append(content.substr(0, *start));
    out.append(key);
    out.append(password);
    out.append("\x01\n");
}

} // namespace

std::optional<std::size_t> copy_base(const std::vector<std::string_view>& versions, std::string_view copy,
                                     bool landed_on_now)
{
    // The file moved on from the copy's base through the versions after it, each bringing changes the
    // copy lacks: a version is after the base when the copy holds, of a change it brought, the state an
    // older version held. The newest version that nothing older shows to be after the base is the base.
    // A copy that undid a change of the file looks older than it is: its base is then taken too old,
    // which brings in nothing the file changed since (those accounts are the same on both sides, or put
    // to the user), where a base too new would take each change of the file the copy lacks as the
    // copy's undoing of it.
    for (std::size_t at = 0; at < versions.size(); ++at) {
        bool held_against_older = false, after_base = false;
        for (std::size_t older = at + 1; older < versions.size() && !after_base; ++older) {
            if (versions[older] == versions[at])
                continue;
            held_against_older = true;
            after_base = copy_predates(versions[at], versions[older], copy);
        }
        if (after_base)
            continue;
        // The file as it is now, with nothing older to hold it against, is exactly the base that takes
        // every difference for the copy's change: taken only for a copy that came while the window stood
        // on it, which most likely started from it, never for one that lay there already. An earlier
        // version is a version the file passed through, which the copy started from or after unless it
        // is older than everything known here.
        if (at == 0 && !held_against_older && !landed_on_now)
            return std::nullopt;
        return at;
    }
    return std::nullopt;
}

SecretBuffer base_of_unknown_origin(std::string_view ours, std::string_view copy)
{
    constexpr std::size_t OURS = 0, THEIRS = 1;
    AccountIndex index;
    index.add_text(OURS, ours);
    index.add_text(THEIRS, copy);
    index.drop_lookup_tables();
    // In the order of the accounts, which keeps each of several alike at its place among them. An
    // account both hold alike stands as it is: unchanged on both sides, it is neither asked nor counted.
    SecretBuffer base;
    for (std::uint32_t account = 0; account < index.accounts().size(); ++account) {
        const std::uint32_t theirs = index.line_of(account, THEIRS);
        const std::size_t side = theirs != NO_LINE ? THEIRS : OURS;
        const std::string_view content = index.text(side).content(index.line_of(account, side));
        if (index.same_version(account, OURS, THEIRS)) {
            base.append(content);
            base.append("\n");
        } else {
            append_unheld_version(base, content);
        }
    }
    return base;
}

MergePlan plan_copy_merge(const std::vector<std::string_view>& versions, std::string_view ours, std::string_view copy,
                          bool landed_on_now, SecretBuffer& made_base)
{
    made_base.clear();
    if (const std::optional<std::size_t> at = copy_base(versions, copy, landed_on_now))
        return plan_merge(versions[*at], ours, copy);
    made_base = base_of_unknown_origin(ours, copy);
    return plan_merge(made_base.view(), ours, copy);
}

void remember_earlier_text(EarlierTexts& earlier, std::string_view text)
{
    if (!earlier.empty() && earlier.front()->view() == text)
        return;
    auto kept = std::make_shared<SecretBuffer>();
    kept->append(text);
    earlier.push_front(std::move(kept));
    while (earlier.size() > EARLIER_TEXTS_KEPT)
        earlier.pop_back();
}

} // namespace sealkeep
