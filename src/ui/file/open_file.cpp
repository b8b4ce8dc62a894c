// The open file's own lifetime: what it runs ends with it.
#include "ui/file/open_file.h"

#include "ui/file/git_queue.h"
#include "ui/file/git_sync.h"
#include "ui/file/load_job.h"
#include "ui/file/merge_job.h"
#include "ui/file/save_job.h"

namespace sealkeep {

OpenFile::OpenFile(StatusRow& status, AccountTree& tree, WindowSettings& settings)
    : status(status), tree(tree), settings(settings), git_queue(std::make_unique<GitQueue>())
{
}

OpenFile::~OpenFile()
{
    // git's step ends first: what it hands back would go to parts that are going.
    git_queue.reset();
    sync.reset();
    // A save still running is stopped before its rename: the file stays as it was.
    save.reset();
    merge_waiting.reset();
    merge.reset();
    merges_stopping.clear();
    if (merge_progress_source)
        g_source_remove(merge_progress_source);
    if (change_settle_source)
        g_source_remove(change_settle_source);
    file_monitor.reset();
    loaded_file.reset(); // its passphrase is overwritten as it goes
    end_all_loads(*this);
}

} // namespace sealkeep
