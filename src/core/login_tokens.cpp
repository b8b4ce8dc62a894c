// The token table behind Log in: which launch a helper speaks for, and which of its accounts, if any,
// the prompt it shows is for.
#include "core/login_tokens.h"

#include "core/login_protocol.h"

#include <algorithm>
#include <utility>

namespace sealkeep {

namespace {

// std::ranges::equal also requires equal lengths, and only A–Z are folded. So "Example.COM"
// matches "example.com", but "example.com." does not.
bool same_host(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

// When no token can be made, nothing is stored, so no prompt can ever be answered for these
// accounts. `answered` runs parallel to `accounts`, index for index.
std::string LoginTokens::issue(std::vector<LoginAccount> accounts, Clock::time_point now)
{
    forget_expired(now);
    std::string token = make_login_token();
    if (token.empty())
        return token;
    const std::size_t count = accounts.size();
    launches_.push_back(Launch{token, now + lifetime_, std::move(accounts), std::vector<bool>(count, false)});
    return token;
}

LoginDecision LoginTokens::ask(std::string_view token, std::string_view prompt, Clock::time_point now)
{
    // Expired launches go first, so a token past its time reads as UnknownToken.
    forget_expired(now);
    auto launch = std::ranges::find_if(launches_, [token](const Launch& l) { return same_token(l.token, token); });
    if (launch == launches_.end())
        return {LoginVerdict::UnknownToken, {}, {}, nullptr};
    auto parsed = parse_password_prompt(prompt);
    if (!parsed)
        return {LoginVerdict::NotPasswordPrompt, {}, {}, nullptr};

    bool known = false;
    // The first matching account not yet answered gets the answer. With the same account listed
    // twice, the first prompt answers index 0, the second index 1, and a third is Refused.
    for (std::size_t i = 0; i < launch->accounts.size(); ++i) {
        const LoginAccount& account = launch->accounts[i];
        const bool user = account.user == parsed->user ||
                          (!account.configured_user.empty() && account.configured_user == parsed->user);
        const bool host = same_host(account.host, parsed->host) ||
                          (!account.configured_host.empty() && same_host(account.configured_host, parsed->host));
        if (!user || !host)
            continue;
        known = true;
        // The same account may stand in a launch twice (selected twice): each may be answered once.
        if (!launch->answered[i]) {
            launch->answered[i] = true;
            return {LoginVerdict::Answer, std::move(parsed->user), std::move(parsed->host), &account.record};
        }
    }
    return {known ? LoginVerdict::Refused : LoginVerdict::NoSuchAccount, std::move(parsed->user),
            std::move(parsed->host), nullptr};
}

// A record whose account is gone is marked answered, so ask never hands out a record that no
// longer views its account.
void LoginTokens::follow(const Document& now)
{
    for (Launch& launch : launches_)
        for (std::size_t i = 0; i < launch.accounts.size(); ++i)
            if (!launch.answered[i] && !follow_record(launch.accounts[i], now))
                launch.answered[i] = true;
}

void hold_record(LoginAccount& account)
{
    account.held = hold_account(account.record.document(), account.record.line());
}

bool follow_record(LoginAccount& account, const Document& now)
{
    // When the account is Gone, the record and its held identity stay as they were.
    const FoundAccount found = find_held_account(now, account.held);
    if (found.state == HeldState::Gone)
        return false;
    account.record = EntryRecord(now, found.line);
    // Its version now, so that the next document finds it from there.
    account.held = hold_account(now, found.line);
    return true;
}

void LoginTokens::end(std::string_view token)
{
    std::erase_if(launches_, [token](const Launch& launch) { return same_token(launch.token, token); });
}

void LoginTokens::revoke_all()
{
    launches_.clear();
}

void LoginTokens::forget_expired(Clock::time_point now)
{
    // Expiry is inclusive: at exactly `expiry` the launch is already dropped.
    std::erase_if(launches_, [now](const Launch& launch) { return now >= launch.expiry; });
}

} // namespace sealkeep
