// The accounts of a password file as a listing that shows no password: what `sealkeep --list` prints,
// for a person at a terminal or for git's textconv.
#pragma once

#include "core/gpg_decryption.h"
#include "core/secret_buffer.h"

#include <string_view>

namespace sealkeep {

// Stands for every password, whatever its length: not even whether one is empty shows.
inline constexpr std::string_view PASSWORD_MASK = "********";

// Appends a record line to the listing as it stands up to its seventh token, then "password=" and the
// mask, then "\n" whatever the line ended with. Returns false, and appends nothing, for a line that is
// not a record line: such lines (comments, notes) may hold anything, passwords too, so none is listed.
bool append_masked_record(SecretBuffer& listing, std::string_view line);

struct AccountListing {
    DecryptVerdict verdict;
    // Every record line of the file, masked, in file order. Empty unless the verdict is Verified.
    SecretBuffer text;
};

// Decrypts the file through `decryption` and lists its records; gpg's own warnings and every other
// line are left out. Nothing is kept unless gpg vouched for the whole plaintext.
AccountListing list_accounts(GpgDecryption& decryption, DecryptRequest request);

} // namespace sealkeep
