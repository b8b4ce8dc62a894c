// Git for the open file. A save's commit and each step of a synchronization run as steps of the file's
// git queue; a synchronization whose branches diverged merges the password file through the same merge
// job as a change on disk, saves the result like any edit (which commits it on the branch), then puts one
// commit with that file on top of the upstream, pushes it and moves the branch there. A push that the
// remote refuses because others pushed meanwhile starts over from the fetch.
//
// Only ciphertext reaches git and the disk: the two versions a merge needs from the repository are
// written encrypted, as git holds them, to temporary files in the repository's own folder for gpg.
#include "ui/file/git_sync.h"

#include "core/account_changes.h"
#include "core/file_save.h"
#include "core/git_repository.h"
#include "core/secret_buffer.h"
#include "core/text_encoding.h"
#include "ui/file/git_queue.h"
#include "ui/file/merge_job.h"
#include "ui/file/open_file.h"
#include "ui/file/save_job.h"
#include "ui/glib_ptr.h"
#include "ui/i18n.h"
#include "ui/settings/window_settings.h"
#include "ui/status/status_row.h"
#include "ui/tree/entry_store.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include <unistd.h>

namespace sealkeep {

SyncRun::~SyncRun()
{
    for (const std::string& path : temporary)
        unlink(path.c_str());
}

namespace {

// Others may push between our fetch and our push; after this many refusals the user is told instead.
constexpr int MAX_PUSH_ATTEMPTS = 5;

template <typename... Texts>
std::string format_text(const char* format, const Texts&... texts)
{
    GCharPtr text{g_strdup_printf(format, texts.c_str()...)};
    return text.get();
}

std::string shown_name(const std::string& path)
{
    GCharPtr base{g_path_get_basename(path.c_str())};
    GCharPtr shown{g_filename_display_name(base.get())};
    return shown.get();
}

std::string one_line(const std::string& text)
{
    GCharPtr valid{g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()))};
    return valid.get();
}

} // namespace

std::optional<std::string> write_ciphertext(const GitFile& git, const std::string& bytes)
{
    std::string path = git.git_dir + "/sealkeep-merge-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return std::nullopt;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written <= 0) {
            close(fd);
            unlink(path.c_str());
            return std::nullopt;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    close(fd);
    return path;
}

namespace {

bool sync_still_shown(const OpenFile& file)
{
    return file.sync && file.sync->document_serial == file.document_serial && file.loaded_file &&
           shown_document(file.tree);
}

void say_progress(OpenFile& file, const char* step)
{
    file.status.show_stop(true);
    file.status.say(format_text(step, file.sync ? file.sync->name : std::string()));
}

void fetch_and_compare(OpenFile& file);

void retry_after_refusal(OpenFile& file)
{
    if (!sync_still_shown(file))
        return end_synchronize(file, _("Synchronizing stopped: the window shows another document now."));
    if (++file.sync->attempts >= MAX_PUSH_ATTEMPTS)
        return end_synchronize(file, _("Not synchronized: the remote kept changing; try again later."));
    // Someone pushed between our fetch and our push: their commits are fetched and merged too.
    fetch_and_compare(file);
}

// The merged text encrypted, as git will hold it: through a file of its own in the repository's folder,
// which gpg writes and which goes again at once.
std::optional<std::string> encrypted(const GitFile& git, const SecretBuffer& merged, const EncryptRequest& encrypt,
                                     std::string& error)
{
    GCharPtr name{g_strdup_printf("%s/sealkeep-merged-%08x%08x", git.git_dir.c_str(), g_random_int(), g_random_int())};
    SaveRequest request;
    request.path = name.get();
    request.encrypt = encrypt;
    GpgEncryption encryption;
    const SaveResult saved = save_encrypted(encryption, request, merged.view());
    std::optional<std::string> bytes;
    if (saved.outcome == SaveOutcome::Saved) {
        std::ifstream in(request.path, std::ios::binary);
        bytes.emplace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            bytes.reset();
    } else {
        error = saved.reason.empty() ? std::string("gpg failed") : saved.reason;
    }
    unlink(request.path.c_str());
    unlink((request.path + "~").c_str());
    return bytes;
}

// The merge: one commit of it on top of the upstream, pushed, and the branch moved there.
GitQueue::Then push_merged(OpenFile& file, GitFile git, std::string upstream, std::string message,
                           std::shared_ptr<SecretBuffer> merged, EncryptRequest encrypt, const std::atomic<bool>& stop)
{
    std::string error;
    const std::optional<std::string> bytes = encrypted(git, *merged, encrypt, error);
    merged->clear();
    if (!bytes)
        return [&file, error] {
            end_synchronize(file, format_text(_("Not synchronized: the merge could not be encrypted: %s"), one_line(error)));
        };
    const SyncState state = sync_state(git, &stop);
    if (!state.step)
        return [&file, error = state.step.error] { end_synchronize(file, format_text(_("Not synchronized: %s"), one_line(error))); };
    const NewCommit on_top = commit_on_top(git, state.head, upstream, *bytes, message, &stop);
    if (!on_top.step)
        return [&file, error = on_top.step.error] { end_synchronize(file, format_text(_("Not synchronized: %s"), one_line(error))); };
    const PushResult pushed = push(git, on_top.commit, &stop);
    if (pushed.outcome == PushOutcome::Rejected)
        return [&file] { retry_after_refusal(file); };
    if (pushed.outcome != PushOutcome::Pushed)
        return [&file, error = pushed.step.error] { end_synchronize(file, format_text(_("Not synchronized: %s"), one_line(error))); };
    const GitStep moved = move_branch_to(git, on_top.commit, &stop);
    if (!moved)
        return [&file, error = moved.error] {
            end_synchronize(file, format_text(_("Pushed, but the branch here could not follow: %s"), one_line(error)));
        };
    return [&file] {
        end_synchronize(file, format_text(_("Synchronized %s: merged with the others' changes and pushed."),
                                          file.sync ? file.sync->name : std::string()));
    };
}

// The two versions a merge needs, handed to the merge job once written for gpg.
void merge_from_repository(OpenFile& file, std::string upstream, std::optional<std::string> base_path,
                           std::string theirs_path)
{
    if (!sync_still_shown(file))
        return end_synchronize(file, _("Synchronizing stopped: the window shows another document now."));
    file.sync->upstream = std::move(upstream);
    MergeRequest request;
    request.purpose = MergePurpose::Sync;
    request.theirs.decrypt.path = theirs_path;
    if (file.loaded_file->symmetric)
        request.theirs.decrypt.passphrase = file.loaded_file->passphrase.view();
    request.theirs.templates = file.settings.values;
    request.base_path = base_path.value_or("");
    say_progress(file, _("Synchronizing %s: merging…"));
    start_merge(file, std::move(request));
}

GitQueue::Then compare_step(OpenFile& file, std::string path, const std::atomic<bool>& stop)
{
    const auto failed = [&file](const std::string& error) -> GitQueue::Then {
        return [&file, error] { end_synchronize(file, format_text(_("Not synchronized: %s"), one_line(error))); };
    };
    const std::optional<GitFile> git = find_git_file(path, &stop);
    if (!git)
        return failed(_("the password file is not in a git work tree"));
    if (const GitStep fetched = fetch(*git, &stop); !fetched)
        return failed(fetched.error);
    const SyncState state = sync_state(*git, &stop);
    if (!state.step)
        return failed(state.step.error);
    switch (state.relation) {
    case SyncRelation::Same:
        return [&file] { end_synchronize(file, _("Synchronized: nothing new here or there.")); };
    case SyncRelation::Ahead: {
        const PushResult pushed = push(*git, state.head, &stop);
        if (pushed.outcome == PushOutcome::Rejected)
            return [&file] { retry_after_refusal(file); };
        if (pushed.outcome != PushOutcome::Pushed)
            return failed(pushed.step.error);
        return [&file] { end_synchronize(file, _("Synchronized: your commits are pushed.")); };
    }
    case SyncRelation::Behind: {
        // The file on disk changes under the window, which follows it as it follows any change.
        if (const GitStep forward = fast_forward(*git, state.upstream, &stop); !forward)
            return failed(forward.error);
        return [&file] { end_synchronize(file, _("Synchronized: the others' commits are in.")); };
    }
    case SyncRelation::Diverged:
        break;
    }
    const FileBlob theirs = blob_at(*git, state.upstream, &stop);
    if (!theirs.step)
        return failed(theirs.step.error);
    if (!theirs.bytes)
        return failed(_("the upstream branch has no password file"));
    const FileBlob base = blob_at(*git, state.base, &stop);
    if (!base.step)
        return failed(base.step.error);
    const std::optional<std::string> theirs_path = write_ciphertext(*git, *theirs.bytes);
    std::optional<std::string> base_path;
    if (base.bytes)
        base_path = write_ciphertext(*git, *base.bytes);
    if (!theirs_path || (base.bytes && !base_path)) {
        for (const auto& written : {theirs_path, base_path})
            if (written)
                unlink(written->c_str());
        return failed(_("no room for the versions to merge"));
    }
    return [&file, git = *git, upstream = state.upstream, base_path, theirs_path = *theirs_path] {
        if (!file.sync) {
            unlink(theirs_path.c_str());
            if (base_path)
                unlink(base_path->c_str());
            return;
        }
        file.sync->git = git;
        file.sync->temporary.push_back(theirs_path);
        if (base_path)
            file.sync->temporary.push_back(*base_path);
        merge_from_repository(file, upstream, base_path, theirs_path);
    };
}

void fetch_and_compare(OpenFile& file)
{
    say_progress(file, _("Synchronizing %s: fetching…"));
    file.git_queue->push([&file, path = file.loaded_file->path](const std::atomic<bool>& stop) {
        return compare_step(file, path, stop);
    });
}

} // namespace

void commit_saved_file(OpenFile& file, const std::string& path, std::string_view before, std::string_view after)
{
    auto texts = std::make_shared<std::pair<SecretBuffer, SecretBuffer>>();
    texts->first.append(before);
    texts->second.append(after);
    file.git_queue->push([&file, path, texts](const std::atomic<bool>& stop) -> GitQueue::Then {
        const std::optional<GitFile> git = find_git_file(path, &stop);
        if (!git)
            return {};
        const std::string message = commit_message(count_account_changes(texts->first.view(), texts->second.view()));
        texts->first.clear();
        texts->second.clear();
        const FileCommit commit = commit_file(*git, message, &stop);
        if (!commit.step)
            return [&file, path, error = commit.step.error] {
                file.status.say(format_text(_("Saved %s, but not committed: %s"), shown_name(path), one_line(error)));
            };
        if (!commit.committed)
            return {};
        return [&file, path] { file.status.say(format_text(_("Saved %s and committed it."), shown_name(path))); };
    });
}

void synchronize(OpenFile& file)
{
    if (!file.loaded_file || !shown_document(file.tree)) {
        file.status.say(_("Nothing to synchronize: no password file is loaded."));
        return;
    }
    if (file.sync && (file.git_queue->busy() || merge_running(file) || save_running(file))) {
        file.status.say(_("Synchronizing already…"));
        return;
    }
    // What the window has is committed first: a save commits it.
    if (save_running(file)) {
        file.save->then([&file] { synchronize(file); });
        return;
    }
    if (file.unsaved_edits) {
        start_save(file, SaveChoice{}, [&file] { synchronize(file); });
        return;
    }
    file.sync = std::make_unique<SyncRun>();
    file.sync->document_serial = file.document_serial;
    file.sync->name = shown_name(file.loaded_file->path);
    fetch_and_compare(file);
}

void continue_synchronize(OpenFile& file, std::string message, std::shared_ptr<SecretBuffer> merged,
                          EncryptRequest encrypt)
{
    if (!sync_still_shown(file))
        return end_synchronize(file, _("Synchronizing stopped: the window shows another document now."));
    say_progress(file, _("Synchronizing %s: pushing…"));
    file.git_queue->push([&file, git = file.sync->git, upstream = file.sync->upstream, message = std::move(message),
                          merged = std::move(merged), encrypt = std::move(encrypt)](const std::atomic<bool>& stop) {
        return push_merged(file, git, upstream, message, merged, encrypt, stop);
    });
}

void end_synchronize(OpenFile& file, const std::string& why)
{
    if (!file.sync)
        return;
    file.sync.reset();
    file.status.show_stop(false);
    file.status.say(why);
}

bool stop_git(OpenFile& file)
{
    if (!file.sync && !file.git_queue->busy())
        return false;
    file.git_queue->stop();
    end_synchronize(file, _("Synchronizing stopped: the branch and the file are as they were."));
    return true;
}

} // namespace sealkeep
