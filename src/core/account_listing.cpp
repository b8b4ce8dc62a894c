// The masked listing: each record line cut before its password's token, with the mask in its place.
#include "core/account_listing.h"

#include "core/record_line.h"
#include "core/text_encoding.h"

#include <utility>

namespace sealkeep {

bool append_masked_record(SecretBuffer& listing, std::string_view line)
{
    const auto password_start = password_token_start(line);
    if (!password_start)
        return false;
    listing.append(line.substr(0, *password_start));
    listing.append("password=");
    listing.append(PASSWORD_MASK);
    listing.push_back('\n');
    return true;
}

AccountListing list_accounts(GpgDecryption& decryption, DecryptRequest request)
{
    AccountListing result;
    result.verdict = decryption.run(std::move(request), [&](std::string_view line) {
        // gpg may print its warnings on standard output too; they are no part of the file.
        if (!is_gpg_warning_line(line))
            append_masked_record(result.text, line);
    });
    // A short passphrase sits inside the string object itself, and a move leaves its bytes behind.
    scrub(request.passphrase);
    if (result.verdict.outcome != DecryptOutcome::Verified)
        result.text.clear();
    return result;
}

} // namespace sealkeep
