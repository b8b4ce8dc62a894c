// The window follows the file it shows: a change made by someone else is merged in as soon as the writer
// is done (shown at once when nothing is edited), a save that finds the file changed merges first, and
// conflict copies that a sync tool left beside the file are offered for merging in.
#pragma once

#include "ui/file/save_job.h"

#include <string>

namespace sealkeep {

struct OpenFile;

// Watches the loaded file (again, at a new path); stops watching when none is loaded.
void watch_loaded_file(OpenFile& file);

// A save that found the file changed on disk: the file is merged with the document first, then saved.
void merge_before_save(OpenFile& file, SaveChoice choice, SaveThen then);

// Looks for conflict copies of the loaded file in its folder and offers them in the status row, but for
// those that could not be opened.
void offer_conflict_copies(OpenFile& file);
// The window stands on a new version of the file (a load, a change followed, a save): the copies beside
// it now are noted as older than that version.
void note_file_version(OpenFile& file);
// A copy that could not be opened is set aside in the list (not on disk) and the others stay offered.
void drop_unreadable_copy(OpenFile& file, const std::string& copy);
// The status row's Merge in: the first copy offered is merged in, saved, then set aside.
void merge_conflict_copy(OpenFile& file);
// After the save of a merged copy: the copy gets ".merged" added to its name (never deleted).
void set_conflict_copy_aside(OpenFile& file, const std::string& copy);

} // namespace sealkeep
