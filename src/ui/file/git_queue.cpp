// The git queue: one worker at a time, its result taken on the main thread before the next starts.
#include "ui/file/git_queue.h"

#include <utility>

namespace sealkeep {

GitQueue::~GitQueue()
{
    pending_.clear();
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    if (done_source_)
        g_source_remove(done_source_);
}

void GitQueue::push(Work work)
{
    pending_.push_back(std::move(work));
    if (!running_)
        start_next();
}

void GitQueue::stop()
{
    pending_.clear();
    if (running_)
        stop_ = true;
}

void GitQueue::start_next()
{
    if (pending_.empty())
        return;
    Work work = std::move(pending_.front());
    pending_.pop_front();
    running_ = true;
    stop_ = false;
    worker_ = std::thread([this, work = std::move(work)] {
        then_ = work(stop_);
        done_source_ = g_idle_add(on_done, this);
    });
}

gboolean GitQueue::on_done(gpointer data)
{
    auto* queue = static_cast<GitQueue*>(data);
    queue->worker_.join();
    queue->done_source_ = 0;
    queue->running_ = false;
    Then then = std::move(queue->then_);
    queue->then_ = nullptr;
    // What the result leads to may queue more steps; they start after the next in line.
    if (then)
        then();
    if (!queue->running_)
        queue->start_next();
    return G_SOURCE_REMOVE;
}

} // namespace sealkeep
