// The git steps of the open file, one at a time on a worker thread beside the main loop: each step runs
// there and hands back what the main thread does with its result. Steps queue behind each other, so a
// Save's commit is in before a synchronization that follows it looks at the branch.
#pragma once

#include <glib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

namespace sealkeep {

class GitQueue {
public:
    // Runs on the main thread once the step's work is done.
    using Then = std::function<void()>;
    // Runs on the worker; `stop` is set when the user stops git (each git run ends soon after).
    using Work = std::function<Then(const std::atomic<bool>& stop)>;

    GitQueue() = default;
    GitQueue(const GitQueue&) = delete;
    GitQueue& operator=(const GitQueue&) = delete;
    // Stops the running step, drops the others and waits for the worker.
    ~GitQueue();

    void push(Work work);
    // Stops the running step (its Then still runs, with git's stopped result) and drops those queued.
    void stop();
    bool busy() const { return running_; }

private:
    void start_next();
    static gboolean on_done(gpointer queue);

    std::deque<Work> pending_;
    std::atomic<bool> stop_{false};
    Then then_;
    bool running_ = false;
    guint done_source_ = 0;
    std::thread worker_;
};

} // namespace sealkeep
