// The password file in a git work tree: every save is committed (its message gives counts only, never an
// account's name), and File > Synchronize brings the branch and its upstream together, merging the
// password file as accounts and pushing the result, with a linear history.
#pragma once

#include "core/gpg_encryption.h"
#include "core/git_repository.h"
#include "core/secret_buffer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealkeep {

// A synchronization under way: where it stands, for the steps after the merge.
struct SyncRun {
    GitFile git;
    std::string upstream;           // the commit whose file was merged in
    std::vector<std::string> temporary; // ciphertext files for gpg, removed when the run ends
    unsigned document_serial = 0;   // the document it merges into
    int attempts = 0;               // pushes refused so far
    std::string name;               // the file's name, as shown

    SyncRun() = default;
    SyncRun(const SyncRun&) = delete;
    SyncRun& operator=(const SyncRun&) = delete;
    ~SyncRun(); // removes the temporary files
};


struct OpenFile;
struct MergePlan;

// After a save of the file at `path`: when it lies in a git work tree, the file alone is committed, its
// message counting the accounts `after` changed against `before`.
void commit_saved_file(OpenFile& file, const std::string& path, std::string_view before, std::string_view after);

// File > Synchronize: unsaved edits are saved first; then fetch, merge, commit and push (see git_sync.cpp).
void synchronize(OpenFile& file);
// Stop: the running git step ends, nothing more of the synchronization happens.
bool stop_git(OpenFile& file);

// The merge a synchronization asked for is made: the next steps encrypt it as `encrypt` says, commit it
// on top of the upstream with `message`, push, and move the branch there.
void continue_synchronize(OpenFile& file, std::string message, std::shared_ptr<SecretBuffer> merged,
                          EncryptRequest encrypt);
// The merge a synchronization asked for did not happen (cancelled, failed, the document went).
void end_synchronize(OpenFile& file, const std::string& why);

// A version of the file from the repository, for gpg to read: ciphertext, in a new file of the
// repository's own folder (never in the work tree, where a sync tool or git would take it up). Its path,
// or nothing when it could not be written; the caller removes it.
std::optional<std::string> write_ciphertext(const GitFile& git, const std::string& bytes);

} // namespace sealkeep
