// Someone else's version of the password file merged with the document shown, as a job beside the main
// loop: the worker decrypts their version and plans the merge; the main thread asks about conflicts, then
// shows the merged document. What the merge was for (following the file, a save that found the file
// changed, a sync tool's conflict copy) decides what happens after.
#pragma once

#include "core/account_load.h"
#include "core/account_merge.h"
#include "core/copy_base.h"
#include "core/secret_buffer.h"
#include "ui/file/save_job.h"

#include <glib.h>

#include <memory>
#include <string>
#include <thread>

namespace sealkeep {

struct OpenFile;

enum class MergePurpose {
    Follow,       // the file changed on disk: the window shows the change, merged with any unsaved edits
    Save,         // a save found the file changed: merged, then saved
    ConflictCopy, // a copy a sync tool left beside the file: merged in, saved, then set aside
    Sync,         // the upstream branch's version of the file: merged in, saved, then committed on top of it
};

// What a merge needs that the window holds; the texts are copies, overwritten when the request goes.
struct MergeRequest {
    MergePurpose purpose = MergePurpose::Follow;
    LoadRequest theirs;       // the version to merge in: the file now, or the conflict copy
    SaveChoice choice;        // Save: what the save was to change
    SaveThen then;            // Save: what waited for it
    std::string copy_path;    // ConflictCopy: the copy, set aside once the merge is saved
    std::string base_path;    // Sync: the version both sides started from, to decrypt; empty: the
                              // document's own base (and for Sync: no common version, an empty base)
    bool passphrase_typed = false; // the passphrase came from the prompt, not the one the file was opened with
};

class MergeJob {
public:
    // Copies the base and ours out of the open file and starts the worker at once.
    MergeJob(OpenFile& file, MergeRequest request);
    MergeJob(const MergeJob&) = delete;
    MergeJob& operator=(const MergeJob&) = delete;
    // Cancels gpg and waits for the worker.
    ~MergeJob();

    void cancel();
    const MergeRequest& request() const { return request_; }

private:
    static gboolean on_worker_done(gpointer job);
    // ConflictCopy, on the worker: the plan on the version the copy started from (see copy_base).
    void plan_copy(LoadRequest copy_request);
    // The file's last few committed versions, where it lies in a git work tree, decrypted as `request`.
    void decrypt_committed_versions(const LoadRequest& request);

    OpenFile& file_;
    MergeRequest request_;
    SecretBuffer base_;
    SecretBuffer ours_;
    unsigned document_serial_; // of the document merged: a lock or load meanwhile makes the result moot
    unsigned edit_generation_; // of the edits merged: another edit meanwhile merges again
    GpgDecryption decryption_;
    std::atomic<std::size_t> accounts_read_{0};
    LoadResult theirs_;
    // ConflictCopy: the texts the file had before, the file's backup as it decrypted, whether the copy
    // came while the window stood on the file as it is now, and the base made when none of them is the
    // copy's. The plan views into them.
    EarlierTexts earlier_;
    std::string file_path_;
    LoadResult backup_;
    std::vector<SecretBuffer> committed_; // the file's last committed versions, where it lies in git
    bool landed_on_now_ = false;
    SecretBuffer made_base_;
    MergePlan plan_;
    bool cancelled_ = false;
    guint done_source_ = 0;
    std::thread worker_;
};

// Starts a merge (a running one is stopped first). The file must have a document and a loaded file.
void start_merge(OpenFile& file, MergeRequest request);
// Stops a running merge and one waiting for a passphrase; nothing of either stays. Returns whether any was.
bool stop_merge(OpenFile& file);
bool merge_running(const OpenFile& file);

// The passphrase typed for a merge waiting for it (see OpenFile::merge_waiting); false when none waits.
bool give_merge_passphrase(OpenFile& file, std::string passphrase);
// The prompt was cancelled: a merge waiting for it ends, the edits and the file as they were.
void drop_waiting_merge(OpenFile& file);

// The text the document's unsaved edits stand on (the document's own text when there are none).
std::string_view edit_base_text(const OpenFile& file);
// Before the first edit since the load or the last save: the document as it is now is what the edits
// stand on, kept for a merge.
void keep_edit_base(OpenFile& file);

} // namespace sealkeep
