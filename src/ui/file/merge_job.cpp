// The merge job and what it leads to: their version decrypted beside the main loop, the conflicts put to
// the user, the merged document shown with what came in marked, and then the save or the setting aside
// of a conflict copy that the merge was for.
#include "ui/file/merge_job.h"

#include "core/file_digest.h"
#include "core/text_encoding.h"
#include "ui/dialogs/conflict_dialog.h"
#include "ui/file/agent_cache.h"
#include "ui/file/follow_file.h"
#include "ui/file/git_sync.h"
#include "ui/file/open_file.h"
#include "ui/file/unsaved_edits.h"
#include "ui/glib_ptr.h"
#include "ui/i18n.h"
#include "ui/lock/lock.h"
#include "ui/status/status_row.h"
#include "ui/tree/entry_store.h"
#include "ui/tree/incoming_marks.h"
#include "ui/tree/tree_shape.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include <unistd.h>

namespace sealkeep {

namespace {

// A merge that ends quickly (the file was written again as it was: our own save, a touch) shows nothing.
constexpr guint PROGRESS_DELAY_MS = 300;

std::string format(const char* format_text, auto... values)
{
    GCharPtr text{g_strdup_printf(format_text, values...)};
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
    std::string line = valid.get();
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

gboolean on_merge_progress(gpointer data)
{
    auto& file = *static_cast<OpenFile*>(data);
    file.merge_progress_source = 0;
    if (!file.merge)
        return G_SOURCE_REMOVE;
    const MergeRequest& request = file.merge->request();
    file.status.show_stop(true);
    file.status.say(format(_("Merging the changes of %s…"), shown_name(request.theirs.decrypt.path).c_str()));
    return G_SOURCE_REMOVE;
}

void end_merge_progress(OpenFile& file)
{
    if (file.merge_progress_source) {
        g_source_remove(file.merge_progress_source);
        file.merge_progress_source = 0;
    }
    file.status.show_stop(false);
}

// "From the file: 2 accounts added, 1 changed, 1 deleted": what the others did, counts only. The first
// count names the accounts, the others lean on it.
std::string incoming_summary(const AccountChanges& changes, bool from_copy)
{
    std::vector<std::string> parts;
    const auto add = [&parts](std::size_t count, const char* first, const char* next) {
        if (count > 0)
            parts.push_back(format(parts.empty() ? first : next, count));
    };
    add(changes.added, P_("%zu account added", "%zu accounts added", changes.added),
        P_("%zu added", "%zu added", changes.added));
    add(changes.changed, P_("%zu account changed", "%zu accounts changed", changes.changed),
        P_("%zu changed", "%zu changed", changes.changed));
    add(changes.deleted, P_("%zu account deleted", "%zu accounts deleted", changes.deleted),
        P_("%zu deleted", "%zu deleted", changes.deleted));
    if (parts.empty())
        return from_copy ? _("From the copy: no account changed.") : _("From the file: no account changed.");
    std::string joined;
    for (const std::string& text : parts)
        joined.append(joined.empty() ? "" : ", ").append(text);
    return format(from_copy ? _("From the copy: %s.") : _("From the file: %s."), joined.c_str());
}

// Both sides chose recipients: the user says whose stand. True: the ones chosen in this window.
bool keep_chosen_recipients(OpenFile& file)
{
    GtkWidget* dialog = gtk_message_dialog_new(file.parent(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s",
                                               _("The recipients of the password file were changed on disk too."));
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        _("Whose recipients should the merged file be encrypted to: the ones you chose here, or the ones "
          "the file has now?"));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("The _file's"), GTK_RESPONSE_REJECT, _("_Mine"),
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    close_on_lock(dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
}

std::vector<std::string> sorted(std::vector<std::string> keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Why the prompt asks, in one line above its entry.
std::string passphrase_reason(const OpenFile& file, const MergeRequest& request, bool again)
{
    if (again)
        return _("That passphrase did not open the changed file. Enter the passphrase it has now.");
    if (request.purpose == MergePurpose::ConflictCopy)
        return format(_("Enter the passphrase of %s to merge it in."), shown_name(request.copy_path).c_str());
    if (file.loaded_file && file.loaded_file->symmetric)
        return _("The password file on disk has another passphrase now. Enter it to merge the changes.");
    if (request.purpose == MergePurpose::Follow && !file.unsaved_edits)
        return _("The password file was changed on disk. Enter your passphrase to see the changes.");
    return _("The password file was changed on disk. Enter your passphrase to merge your changes with it.");
}

void wait_for_passphrase(OpenFile& file, MergeRequest request, bool again)
{
    const std::string why = passphrase_reason(file, request, again);
    file.merge_waiting = std::make_unique<MergeRequest>(std::move(request));
    file.status.say(why);
    file.ask_passphrase(why);
}

// The merge could not be made; a save that waited for it offers what it offered before merges.
void merge_failed(OpenFile& file, MergeRequest& request, const DecryptVerdict& verdict)
{
    const std::string reason = verdict.reason.empty() ? std::string(_("gpg failed")) : one_line(verdict.reason);
    if (request.purpose == MergePurpose::Sync) {
        end_synchronize(file, format(_("Not synchronized: the other version could not be opened: %s"), reason.c_str()));
        return;
    }
    if (request.purpose == MergePurpose::Save) {
        file.status.say(format(_("Not saved: the changed file could not be merged: %s"), reason.c_str()));
        answer_changed_on_disk(file, format(_("the changed file could not be merged: %s"), reason.c_str()),
                               std::move(request.choice));
        return;
    }
    const std::string& path = request.purpose == MergePurpose::ConflictCopy ? request.copy_path
                                                                            : request.theirs.decrypt.path;
    if (verdict.outcome == DecryptOutcome::FileNotFound && request.purpose == MergePurpose::Follow) {
        file.status.say(format(_("%s is gone from disk; the window shows it as it was."), shown_name(path).c_str()));
        return;
    }
    if (request.purpose == MergePurpose::ConflictCopy) {
        // Said this once: the copy is no longer offered, and the ones after it are.
        drop_unreadable_copy(file, path);
        file.status.say(format(_("Not merged: %s: %s. It is left as it is; any other copies are still offered."),
                               shown_name(path).c_str(), reason.c_str()));
        return;
    }
    file.status.say(format(_("Not merged: %s: %s"), shown_name(path).c_str(), reason.c_str()));
}

// The merged text in place of the document shown, keeping the tree's shape; what came in is marked.
void show_merged(OpenFile& file, const SecretBuffer& text, std::vector<std::uint32_t> incoming)
{
    std::unique_ptr<Document> document = document_of_text(*shown_document(file.tree), text.view());
    const Document* shown = document.get();
    remember_tree_shape(file.tree);
    file.show_document(std::move(document));
    restore_tree_shape(file.tree);
    mark_incoming_lines(file.tree, *shown, std::move(incoming));
}

void apply_merge(OpenFile& file, MergeRequest request, LoadResult theirs, const MergePlan& plan)
{
    std::vector<MergeSide> choices(plan.conflicts().size(), MergeSide::Theirs);
    const unsigned serial = file.document_serial;
    const unsigned generation = file.edit_generation;
    if (!plan.conflicts().empty()) {
        const std::string name = shown_name(request.purpose == MergePurpose::ConflictCopy ? request.copy_path
                                                                                        : request.theirs.decrypt.path);
        file.merge_asking = true;
        std::optional<std::vector<MergeSide>> chosen = choose_merge_sides(file.parent(), plan.conflicts(), name);
        file.merge_asking = false;
        // The dialog waited for the user: a lock or a load meanwhile took the document merged.
        if (file.document_serial != serial || !shown_document(file.tree) || !file.loaded_file)
            return;
        if (!chosen && request.purpose == MergePurpose::Sync) {
            end_synchronize(file, _("Not synchronized: the merge was cancelled. The branch and the file are as they were."));
            return;
        }
        if (!chosen) {
            if (theirs.file && request.purpose != MergePurpose::ConflictCopy)
                file.merge_declined_digest = theirs.file->digest;
            file.status.say(request.purpose == MergePurpose::Save
                                ? _("Not saved: the merge was cancelled. Your changes are kept; the file is unchanged.")
                                : _("Not merged: cancelled. Your changes are kept; the file is unchanged."));
            return;
        }
        if (file.edit_generation != generation) {
            // An edit while the dialog was open: merged again, with it.
            start_merge(file, std::move(request));
            return;
        }
        choices = std::move(*chosen);
    }

    SaveChoice choice = std::move(request.choice);
    if (request.purpose != MergePurpose::ConflictCopy && choice.new_recipients && theirs.file &&
        sorted(theirs.file->recipients) != sorted(file.loaded_file->recipients) &&
        sorted(theirs.file->recipients) != sorted(choice.recipients)) {
        const bool mine = keep_chosen_recipients(file);
        if (file.document_serial != serial || !shown_document(file.tree) || !file.loaded_file)
            return;
        if (!mine)
            choice.new_recipients = false;
    }

    // The plan reads the three texts as they stand: what it gives is taken before theirs goes.
    const SecretBuffer text = plan.text(choices);
    std::vector<std::uint32_t> incoming = plan.incoming_lines(choices);
    const std::string summary = incoming_summary(plan.theirs_changes(), request.purpose == MergePurpose::ConflictCopy);
    if (request.purpose == MergePurpose::Sync) {
        // Nothing here changes until the merge is pushed: it is encrypted as the fetched file is, committed
        // on top of the fetched branch with a message counting what it changes there, pushed, and only then
        // does the branch move, and the window follows the file as it follows any change.
        auto merged = std::make_shared<SecretBuffer>();
        merged->append(text.view());
        EncryptRequest encrypt;
        encrypt.symmetric = theirs.file->symmetric;
        encrypt.passphrase = theirs.file->passphrase;
        encrypt.recipients = theirs.file->recipients;
        continue_synchronize(file, commit_message(count_account_changes(theirs.text.view(), text.view())),
                             std::move(merged), std::move(encrypt));
        return;
    }
    if (request.purpose == MergePurpose::ConflictCopy) {
        // The file on disk is still the one loaded: the edits now stand on it, the copy's among them.
        keep_edit_base(file);
        show_merged(file, text, std::move(incoming));
        note_document_edited(file);
        SaveChoice save;
        save.note = summary;
        const std::string copy = request.copy_path;
        if (!start_save(file, std::move(save), [&file, copy] { set_conflict_copy_aside(file, copy); }))
            file.status.say(summary + " " + _("Not saved yet."));
        return;
    }

    // The file as it is now is what the window stands on from here: its digest, its encryption, the
    // passphrase that opened it (a new one typed in the prompt), and, with edits left, its text as base.
    const bool edits_left = text.view() != theirs.text.view();
    std::unique_ptr<LoadedFile> loaded = std::move(theirs.file);
    loaded->path = file.loaded_file->path;
    // What the file held until now is where a conflict copy made meanwhile may have started.
    loaded->earlier_texts = std::move(file.loaded_file->earlier_texts);
    if (edit_base_text(file) != theirs.text.view())
        remember_earlier_text(loaded->earlier_texts, edit_base_text(file));
    if (edits_left)
        loaded->base_text.append(theirs.text.view());
    theirs.text.clear();
    show_merged(file, text, std::move(incoming));
    file.loaded_file = std::move(loaded);
    note_file_version(file);
    file.merge_declined_digest.clear();
    file.edits_after_save = 0;
    if (edits_left)
        note_document_edited(file);
    else
        note_document_saved(file);
    file.status.show_reload(false);
    if (request.purpose == MergePurpose::Save) {
        choice.note = summary;
        if (!start_save(file, std::move(choice), request.then))
            file.status.say(summary);
        return;
    }
    file.status.say(edits_left ? summary + " " + _("Your changes are merged in, not saved yet.") : summary);
}

} // namespace

MergeJob::MergeJob(OpenFile& file, MergeRequest request)
    : file_(file), request_(std::move(request)), document_serial_(file.document_serial),
      edit_generation_(file.edit_generation)
{
    base_.append(edit_base_text(file));
    if (const Document* shown = shown_document(file.tree))
        ours_.append(shown->plaintext());
    // A copy is always news; the file is only when it is no longer what the window stands on.
    std::string unchanged_digest;
    std::string declined_digest;
    if ((request_.purpose == MergePurpose::Follow || request_.purpose == MergePurpose::Save) && file.loaded_file)
        unchanged_digest = file.loaded_file->digest;
    // A version whose merge the user cancelled is merged again when asked for (a save), not by itself.
    if (request_.purpose == MergePurpose::Follow)
        declined_digest = file.merge_declined_digest;
    LoadRequest theirs = request_.theirs;
    // Their version is only merged: its text, without a document built beside it.
    theirs.text_only = true;
    scrub(request_.theirs.decrypt.passphrase);
    if (request_.purpose == MergePurpose::Sync)
        base_.clear();
    if (request_.purpose == MergePurpose::ConflictCopy && file.loaded_file) {
        earlier_ = file.loaded_file->earlier_texts;
        landed_on_now_ = std::find(file.copies_before_version.begin(), file.copies_before_version.end(),
                                   request_.copy_path) == file.copies_before_version.end();
        file_path_ = file.loaded_file->path;
    }
    worker_ = std::thread([this, theirs = std::move(theirs), unchanged_digest, declined_digest]() mutable {
        std::optional<std::string> digest;
        if (!unchanged_digest.empty())
            digest = file_digest(theirs.decrypt.path, nullptr, &decryption_.cancel_flag());
        if (digest && !declined_digest.empty() && *digest == declined_digest)
            digest = unchanged_digest;
        LoadResult base;
        if (!request_.base_path.empty()) {
            // The version both sides started from, opened as theirs is.
            LoadRequest base_request = theirs;
            base_request.decrypt.path = request_.base_path;
            base = load_accounts(decryption_, std::move(base_request), accounts_read_, nullptr);
            base_ = std::move(base.text);
        }
        if (digest && *digest == unchanged_digest) {
            theirs_.verdict.outcome = DecryptOutcome::Verified;
        } else if (!request_.base_path.empty() && base.verdict.outcome != DecryptOutcome::Verified) {
            theirs_.verdict = std::move(base.verdict);
        } else if (request_.purpose == MergePurpose::ConflictCopy) {
            LoadRequest copy_request = theirs;
            theirs_ = load_accounts(decryption_, std::move(theirs), accounts_read_, nullptr);
            if (theirs_.verdict.outcome == DecryptOutcome::Verified && theirs_.file)
                plan_copy(copy_request);
            scrub(copy_request.decrypt.passphrase);
        } else {
            theirs_ = load_accounts(decryption_, std::move(theirs), accounts_read_, nullptr);
            if (theirs_.verdict.outcome == DecryptOutcome::Verified && theirs_.file)
                plan_ = plan_merge(base_.view(), ours_.view(), theirs_.text.view());
        }
        scrub(theirs.decrypt.passphrase);
        done_source_ = g_idle_add(on_worker_done, this);
    });
}

void MergeJob::plan_copy(LoadRequest copy_request)
{
    // Each older version is opened as the copy was (the agent still holds what opened the copy), one gpg
    // run each. One that is missing or does not open only leaves one version fewer to look among.
    copy_request.forget_cached_keys = false;
    // The backup is the version before the file's last save, here or on the machine that made it.
    const std::string backup_path = file_path_ + "~";
    if (g_file_test(backup_path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        LoadRequest backup_request = copy_request;
        backup_request.decrypt.path = backup_path;
        std::atomic<std::size_t> read{0};
        backup_ = load_accounts(decryption_, std::move(backup_request), read, nullptr);
    }
    decrypt_committed_versions(copy_request);
    std::vector<std::string_view> versions{base_.view()};
    for (const auto& text : earlier_)
        versions.push_back(text->view());
    if (backup_.verdict.outcome == DecryptOutcome::Verified)
        versions.push_back(backup_.text.view());
    for (const SecretBuffer& text : committed_)
        versions.push_back(text.view());
    plan_ = plan_copy_merge(versions, ours_.view(), theirs_.text.view(), landed_on_now_, made_base_);
    scrub(copy_request.decrypt.passphrase);
}

void MergeJob::decrypt_committed_versions(const LoadRequest& request)
{
    constexpr std::size_t COMMITS_TRIED = 3;
    const std::atomic<bool>* stop = &decryption_.cancel_flag();
    const std::optional<GitFile> git = find_git_file(file_path_, stop);
    if (!git)
        return;
    // A commit of the file as it is on disk now (the usual last one) is the file now again: not decrypted.
    std::ifstream in(file_path_, std::ios::binary);
    const std::string now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const std::string& commit : file_commits(*git, COMMITS_TRIED, stop)) {
        const FileBlob blob = blob_at(*git, commit, stop);
        if (!blob.bytes || *blob.bytes == now)
            continue;
        const std::optional<std::string> written = write_ciphertext(*git, *blob.bytes);
        if (!written)
            continue;
        LoadRequest version = request;
        version.decrypt.path = *written;
        std::atomic<std::size_t> read{0};
        LoadResult committed = load_accounts(decryption_, std::move(version), read, nullptr);
        unlink(written->c_str());
        if (committed.verdict.outcome == DecryptOutcome::Verified)
            committed_.push_back(std::move(committed.text));
    }
}

MergeJob::~MergeJob()
{
    cancel();
    if (worker_.joinable())
        worker_.join();
    if (done_source_)
        g_source_remove(done_source_);
}

void MergeJob::cancel()
{
    cancelled_ = true;
    decryption_.cancel();
}

gboolean MergeJob::on_worker_done(gpointer data)
{
    auto* job = static_cast<MergeJob*>(data);
    job->worker_.join();
    job->done_source_ = 0;
    OpenFile& file = job->file_;
    if (file.merge.get() != job || job->cancelled_) {
        std::erase_if(file.merges_stopping, [job](const auto& stopping) { return stopping.get() == job; });
        return G_SOURCE_REMOVE;
    }
    const std::unique_ptr<MergeJob> done = std::move(file.merge);
    end_merge_progress(file);
    // Their version was decrypted for a document the window no longer shows: it describes nothing shown.
    if (done->document_serial_ != file.document_serial || !shown_document(file.tree) || !file.loaded_file)
        return G_SOURCE_REMOVE;
    MergeRequest request = std::move(done->request_);
    if (done->edit_generation_ != file.edit_generation) {
        // Edited while the worker ran: what it merged is not the document shown.
        start_merge(file, std::move(request));
        return G_SOURCE_REMOVE;
    }
    LoadResult& theirs = done->theirs_;
    if (theirs.verdict.outcome == DecryptOutcome::Verified && !theirs.file) {
        // The file is the one the window stands on after all: written again as it was, or our own save.
        if (request.purpose == MergePurpose::Save)
            start_save(file, std::move(request.choice), request.then);
        return G_SOURCE_REMOVE;
    }
    if (theirs.verdict.outcome == DecryptOutcome::Verified) {
        file.decryption_key = theirs.verdict.decryption_key;
        if (!file.decryption_key.empty())
            forget_key_passphrase(file.decryption_key);
        apply_merge(file, std::move(request), std::move(theirs), done->plan_);
        return G_SOURCE_REMOVE;
    }
    if (theirs.verdict.outcome == DecryptOutcome::BadPassphrase) {
        const bool again = request.passphrase_typed;
        wait_for_passphrase(file, std::move(request), again);
        return G_SOURCE_REMOVE;
    }
    if (theirs.verdict.outcome != DecryptOutcome::Cancelled)
        merge_failed(file, request, theirs.verdict);
    return G_SOURCE_REMOVE;
}

void start_merge(OpenFile& file, MergeRequest request)
{
    stop_merge(file);
    if (!shown_document(file.tree) || !file.loaded_file)
        return;
    file.merge = std::make_unique<MergeJob>(file, std::move(request));
    scrub(request.theirs.decrypt.passphrase);
    file.merge_progress_source = g_timeout_add(PROGRESS_DELAY_MS, on_merge_progress, &file);
}

bool stop_merge(OpenFile& file)
{
    const bool waiting = file.merge_waiting != nullptr;
    file.merge_waiting.reset();
    end_merge_progress(file);
    if (!file.merge)
        return waiting;
    file.merge->cancel();
    file.merges_stopping.push_back(std::move(file.merge));
    return true;
}

bool merge_running(const OpenFile& file)
{
    return file.merge != nullptr;
}

bool give_merge_passphrase(OpenFile& file, std::string passphrase)
{
    if (!file.merge_waiting)
        return false;
    std::unique_ptr<MergeRequest> request = std::move(file.merge_waiting);
    request->theirs.decrypt.passphrase = std::move(passphrase);
    request->passphrase_typed = true;
    scrub(passphrase);
    start_merge(file, std::move(*request));
    return true;
}

void drop_waiting_merge(OpenFile& file)
{
    if (!file.merge_waiting)
        return;
    const bool save = file.merge_waiting->purpose == MergePurpose::Save;
    const bool sync = file.merge_waiting->purpose == MergePurpose::Sync;
    const std::string copy = file.merge_waiting->copy_path;
    file.merge_waiting.reset();
    if (!copy.empty()) {
        drop_unreadable_copy(file, copy);
        file.status.say(format(_("Not merged: %s was not opened. It is left as it is; any other copies are still "
                                 "offered."),
                               shown_name(copy).c_str()));
        return;
    }
    if (sync) {
        end_synchronize(file, _("Not synchronized: the other version was not opened. The branch and the file are as they were."));
        return;
    }
    file.status.say(save ? _("Not saved: the changed file was not opened. Your changes are kept; the file is unchanged.")
                         : _("Not merged: the changed file was not opened. The window shows the file as it was."));
}

std::string_view edit_base_text(const OpenFile& file)
{
    // Every way to unsaved edits keeps their base first (an edit, edits a lock kept, a merge).
    if (file.unsaved_edits && file.loaded_file)
        return file.loaded_file->base_text.view();
    const Document* shown = shown_document(file.tree);
    return shown ? shown->plaintext() : std::string_view{};
}

void keep_edit_base(OpenFile& file)
{
    const Document* shown = shown_document(file.tree);
    if (file.unsaved_edits || !file.loaded_file || !shown)
        return;
    file.loaded_file->base_text.clear();
    file.loaded_file->base_text.append(shown->plaintext());
}

} // namespace sealkeep
