// What a save needs to know of the file the document came from: where it is, what it held when it was
// loaded (to refuse to write over someone else's change), and how it was encrypted. Kept from a
// verified load until the document goes (Refresh, lock, quit, another load); edits leave it alone.
#pragma once

#include "core/copy_base.h"
#include "core/locked_secret.h"
#include "core/secret_buffer.h"

#include <string>
#include <vector>

namespace sealkeep {

struct LoadedFile {
    std::string path;   // as gpg was given it (a leading "~/" already expanded)
    std::string digest; // of the ciphertext loaded; empty when it changed while it was being read
    bool symmetric = false;
    std::vector<std::string> recipients; // public-key recipients, as key ids or fingerprints
    LockedSecret passphrase;             // a symmetric file's passphrase; empty otherwise
    // While the document shown has unsaved edits: the text they were made on (the file at `digest`),
    // what a merge with someone else's change of the file starts from. Empty otherwise: the document
    // shown is that text.
    SecretBuffer base_text;
    // The texts the file had before, as this window saw them (loaded, followed, saved), newest first:
    // where a sync tool's conflict copy may have started from. They go with the document.
    EarlierTexts earlier_texts;
};

// Edits whose document a lock took while their save ran, and the save failed: kept in memory that is not
// swapped out until the same file is loaded again (the unlock), which shows them again, unsaved, as edits
// of the file as it was when they were made; or until the user discards them.
struct HeldEdits {
    std::string path;       // of the file they were made on
    std::string digest;     // of that file as it was loaded
    LockedSecret plaintext; // the whole edited document
    SecretBuffer base_text; // the text they were made on (see LoadedFile::base_text)
    // Kept beyond a save that was still running: they stand on the text that save writes, and take its
    // file's digest should it succeed. 0: none.
    unsigned after_save = 0;
};

} // namespace sealkeep
