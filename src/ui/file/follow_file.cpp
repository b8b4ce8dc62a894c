// Following the file: its watch, the merges a change or a save starts, and the conflict copies offered.
#include "ui/file/follow_file.h"

#include "core/conflict_copies.h"
#include "ui/file/merge_job.h"
#include "ui/file/open_file.h"
#include "ui/glib_ptr.h"
#include "ui/i18n.h"
#include "ui/settings/window_settings.h"
#include "ui/status/status_row.h"
#include "ui/tree/entry_store.h"

#include <algorithm>
#include <utility>

namespace sealkeep {

namespace {

// A writer replaces or rewrites the file in several steps (and a sync tool may touch it twice): the file
// is looked at once the events have been quiet for this long.
constexpr guint SETTLE_MS = 250;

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

// A merge of `path` into the document shown, opened with the passphrase the file was opened with.
MergeRequest merge_request(const OpenFile& file, MergePurpose purpose, const std::string& path)
{
    MergeRequest request;
    request.purpose = purpose;
    request.theirs.decrypt.path = path;
    if (file.loaded_file->symmetric)
        request.theirs.decrypt.passphrase = file.loaded_file->passphrase.view();
    request.theirs.templates = file.settings.values;
    return request;
}

gboolean on_change_settled(gpointer data)
{
    auto& file = *static_cast<OpenFile*>(data);
    file.change_settle_source = 0;
    // A merge asks the user now: the change is looked at once the answer is in.
    if (file.merge_asking) {
        file.change_settle_source = g_timeout_add(SETTLE_MS, on_change_settled, &file);
        return G_SOURCE_REMOVE;
    }
    // While a save runs the change may be that save (it tells whether the file was someone else's), a
    // merge for a save or a copy will look at the file as it is when it saves, and a merge waiting for the
    // passphrase decrypts the file as it is then.
    if (!file.loaded_file || !shown_document(file.tree) || file.save || file.merge_waiting ||
        (file.merge && file.merge->request().purpose != MergePurpose::Follow))
        return G_SOURCE_REMOVE;
    start_merge(file, merge_request(file, MergePurpose::Follow, file.loaded_file->path));
    return G_SOURCE_REMOVE;
}

void on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, OpenFile* file)
{
    if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED &&
        event != G_FILE_MONITOR_EVENT_DELETED && event != G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED &&
        event != G_FILE_MONITOR_EVENT_CHANGED)
        return;
    if (!file->loaded_file)
        return;
    if (file->change_settle_source)
        g_source_remove(file->change_settle_source);
    file->change_settle_source = g_timeout_add(SETTLE_MS, on_change_settled, file);
}

// A sync tool writes its conflict copy beside the file: offered as soon as it lands.
void on_folder_changed(GFileMonitor*, GFile* child, GFile*, GFileMonitorEvent event, OpenFile* file)
{
    if (event != G_FILE_MONITOR_EVENT_CREATED && event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT &&
        event != G_FILE_MONITOR_EVENT_DELETED)
        return;
    if (!file->loaded_file || !child)
        return;
    GCharPtr name{g_file_get_basename(child)};
    GCharPtr own{g_path_get_basename(file->loaded_file->path.c_str())};
    if (name && is_conflict_copy_name(own.get(), name.get()))
        offer_conflict_copies(*file);
}

} // namespace

void watch_loaded_file(OpenFile& file)
{
    file.file_monitor.reset();
    file.folder_monitor.reset();
    if (file.change_settle_source) {
        g_source_remove(file.change_settle_source);
        file.change_settle_source = 0;
    }
    if (!file.loaded_file)
        return;
    RefPtr<GFile> watched = take_ref(g_file_new_for_path(file.loaded_file->path.c_str()));
    file.file_monitor = take_ref(g_file_monitor_file(watched.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
    if (file.file_monitor)
        g_signal_connect(file.file_monitor.get(), "changed", G_CALLBACK(on_file_changed), &file);
    RefPtr<GFile> folder = take_ref(g_file_get_parent(watched.get()));
    if (folder)
        file.folder_monitor = take_ref(g_file_monitor_directory(folder.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
    if (file.folder_monitor)
        g_signal_connect(file.folder_monitor.get(), "changed", G_CALLBACK(on_folder_changed), &file);
}

void merge_before_save(OpenFile& file, SaveChoice choice, SaveThen then)
{
    if (!file.loaded_file || !shown_document(file.tree))
        return;
    MergeRequest request = merge_request(file, MergePurpose::Save, file.loaded_file->path);
    request.choice = std::move(choice);
    request.then = std::move(then);
    file.status.say(format_text(_("%s was changed by someone else: merging before the save…"),
                                shown_name(file.loaded_file->path)));
    start_merge(file, std::move(request));
}

void offer_conflict_copies(OpenFile& file)
{
    file.conflict_copies.clear();
    if (file.loaded_file)
        file.conflict_copies = find_conflict_copies(file.loaded_file->path);
    std::erase_if(file.conflict_copies, [&file](const std::string& copy) {
        return std::find(file.unreadable_copies.begin(), file.unreadable_copies.end(), copy) !=
               file.unreadable_copies.end();
    });
    if (file.conflict_copies.empty()) {
        file.status.show_merge_copy(false);
        return;
    }
    file.status.show_merge_copy(true);
    file.status.say(format_text(_("A sync tool left a conflict copy of the password file: %s."),
                                shown_name(file.conflict_copies.front())));
}

void note_file_version(OpenFile& file)
{
    file.copies_before_version.clear();
    if (file.loaded_file)
        file.copies_before_version = find_conflict_copies(file.loaded_file->path);
}

void drop_unreadable_copy(OpenFile& file, const std::string& copy)
{
    file.unreadable_copies.push_back(copy);
    offer_conflict_copies(file);
}

void merge_conflict_copy(OpenFile& file)
{
    if (file.conflict_copies.empty() || !file.loaded_file || !shown_document(file.tree))
        return;
    file.status.show_merge_copy(false);
    const std::string copy = file.conflict_copies.front();
    MergeRequest request = merge_request(file, MergePurpose::ConflictCopy, copy);
    request.copy_path = copy;
    start_merge(file, std::move(request));
}

void set_conflict_copy_aside(OpenFile& file, const std::string& copy)
{
    std::string error;
    if (!set_copy_aside(copy, &error))
        file.status.say(format_text(_("Merged and saved, but %s could not be renamed: %s"), shown_name(copy), error));
    offer_conflict_copies(file);
}

} // namespace sealkeep
