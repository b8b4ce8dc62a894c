// The password file kept in a git work tree: finding the work tree, committing the one file on Save, and
// the steps of a synchronization with the branch's upstream (fetch, the state of both sides, the file's
// versions, a commit of the merged file on top of the upstream, push, and moving the branch), each a
// single blocking call meant for a worker thread. Only ciphertext passes through here. Every step runs
// the git first on PATH, without a shell, in the work tree's top folder, and never waits on a terminal.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace sealkeep {

// Where the password file sits in its work tree.
struct GitFile {
    std::string top;     // the work tree's top folder, absolute
    std::string path;    // the file's path from `top`, '/'-separated
    std::string git_dir; // the repository's own folder (".git", or a worktree's), absolute
};

// How a step ended. A failure carries one line for the status bar: git's last error line, or ours.
struct GitStep {
    bool ok = false;
    bool stopped = false; // ended because `stop` was set; `error` then says so
    std::string error;

    explicit operator bool() const { return ok; }
};

// The file's place when `path` lies in a git work tree and git does not ignore it; nothing when it lies
// outside one, inside a .git folder, is ignored, or git cannot be run. The folder holding `path` must
// exist; the file need not. Runs `git rev-parse`, and inside a work tree `git check-ignore`.
std::optional<GitFile> find_git_file(const std::string& path, const std::atomic<bool>* stop = nullptr);

struct FileCommit {
    GitStep step;
    bool committed = false; // false when the file was as the branch already had it
};

// Commits the file as it is on disk, alone, with `message`: whatever else is staged or changed in the
// repository stays as it was. `git add -- F`, then `git diff --cached --quiet -- F`, then
// `git commit --only -m MESSAGE -- F` when the file changed.
FileCommit commit_file(const GitFile& file, const std::string& message, const std::atomic<bool>* stop = nullptr);

// Fetches from the current branch's remote (`git fetch`, as configured).
GitStep fetch(const GitFile& file, const std::atomic<bool>* stop = nullptr);

enum class SyncRelation {
    Same,     // the branch and its upstream are one commit: nothing to do
    Ahead,    // the upstream is an ancestor of the branch: push the branch's commit
    Behind,   // the branch is an ancestor of the upstream: fast-forward
    Diverged, // both have commits of their own since `base`: merge the file and commit on top
};

// The current branch against its upstream, as the last fetch left the remote-tracking branch.
struct SyncState {
    GitStep step;     // fails (one line from git) on a detached HEAD, a branch without upstream, no common history
    std::string head; // the branch's commit
    std::string upstream_ref; // the remote-tracking branch, such as "refs/remotes/origin/main"
    std::string upstream;     // its commit
    std::string base;         // their merge base
    SyncRelation relation = SyncRelation::Same;
};

// `git rev-parse HEAD @{upstream} --symbolic-full-name @{upstream}`, then `git merge-base`.
SyncState sync_state(const GitFile& file, const std::atomic<bool>* stop = nullptr);

struct FileBlob {
    GitStep step;
    std::optional<std::string> bytes; // the file's bytes at the commit; nothing when the commit has no such file
};

// The last `count` commits that changed the file, newest first: `git log -n COUNT --format=%H -- F`. None
// when git fails or the file was never committed.
std::vector<std::string> file_commits(const GitFile& file, std::size_t count, const std::atomic<bool>* stop = nullptr);

// The file as `commit` holds it: `git rev-parse --verify -q COMMIT:F`, then `git cat-file blob`.
FileBlob blob_at(const GitFile& file, const std::string& commit, const std::atomic<bool>* stop = nullptr);

// Moves the branch forward to `upstream`, a descendant of its commit: `git merge --ff-only UPSTREAM`.
GitStep fast_forward(const GitFile& file, const std::string& upstream, const std::atomic<bool>* stop = nullptr);

struct NewCommit {
    GitStep step;
    std::string commit;                 // the commit to push and move the branch to
    bool created = false;               // false: the merge changed nothing on the upstream; `commit` is it
    std::vector<std::string> conflicts; // on failure: the other files git could not merge
};

// A commit whose single parent is `upstream` and whose tree is git's own merge of `head` and `upstream`
// for every file but this one, which holds `merged_bytes`. The branch, the index and the work tree stay
// as they are; the objects are written to the repository, and a temporary index inside the git folder is
// removed afterwards. Fails, naming them in one line, when other files conflict.
// Runs `git merge-tree --write-tree`, `git ls-tree`, `git hash-object -w`, then with a temporary
// GIT_INDEX_FILE `git read-tree`, `git update-index --cacheinfo`, `git write-tree`, and
// `git commit-tree -p UPSTREAM`.
NewCommit commit_on_top(const GitFile& file, const std::string& head, const std::string& upstream,
                        const std::string& merged_bytes, const std::string& message,
                        const std::atomic<bool>* stop = nullptr);

enum class PushOutcome {
    Pushed,
    Rejected, // the remote branch moved since the last fetch: fetch and merge again
    Failed,   // `step.error` says why
};

struct PushResult {
    PushOutcome outcome = PushOutcome::Failed;
    GitStep step; // ok only when pushed
};

// Pushes `commit` to the current branch's upstream branch on its remote, never forced:
// `git push --porcelain REMOTE COMMIT:REMOTE_BRANCH`, after `git symbolic-ref` and `git for-each-ref`
// name them.
PushResult push(const GitFile& file, const std::string& commit, const std::atomic<bool>* stop = nullptr);

// Points the current branch at `commit` and brings the work tree's files that differ along; refuses,
// changing nothing, when that would lose local changes: `git reset --keep COMMIT`.
GitStep move_branch_to(const GitFile& file, const std::string& commit, const std::atomic<bool>* stop = nullptr);

// The line of git's standard error worth showing: the last "error:" line, else the last "fatal:" line,
// else the last line that is not a hint, else `fallback`. A line ending in ':' takes the names listed on
// the indented lines after it.
std::string git_error_line(const std::string& errors, const std::string& fallback);

} // namespace sealkeep
