// The git steps against real git: a bare repository on local disk and two clones of it, in a throwaway
// home with its own git configuration, so that neither the user's configuration nor their repositories
// take part.
#include "core/git_repository.h"

#include "core/child_process.h"
#include "core/gpg_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace sealkeep {
namespace {

namespace fs = std::filesystem;
using test_support::make_temp_dir;
using test_support::ScopedEnv;

// Ciphertext is binary: a NUL and bytes that are no UTF-8 must come back as they went in.
const std::string INITIAL_BYTES("\x85\x01\x00\xff initial", 12);
const std::string NOTES = "line 1\nline 2\nline 3\nline 4\nline 5\n";

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string, which
// the /proc check at the end of the stop test relies on to mean that a process is gone.
std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Parent folders are created first, so paths such as deeper/new.gpg or loose/pw.gpg need no
// set-up. The temporary stream is closed at the end of the statement, so the bytes are on disk
// before git runs.
void write_bytes(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs git in `folder` for the set-up and the checks; its output without the last newline.
std::string git(const std::string& folder, std::vector<std::string> arguments)
{
    // The command becomes "git -C <folder> ..." so git works in that folder whatever the test's
    // current directory is.
    arguments.insert(arguments.begin(), {"git", "-C", folder});
    // Each set-up command gets 30 seconds and at most 1 << 20 = 1048576 bytes of output.
    const ChildOutput run = run_for_output(arguments, std::chrono::seconds(30), 1 << 20);
    std::string command;
    for (const auto& argument : arguments)
        command += argument + " ";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. A failed command is still reported, with the command line built above, git's
    // failure and its standard error.
    EXPECT_TRUE(run.succeeded) << command << ": " << run.failure << "\n" << run.errors;
    std::string output = run.output;
    // Only the one trailing newline is dropped, so a single-line answer compares to a plain string
    // while multi-line output keeps its inner newlines.
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Each test gets a fresh temporary root holding a bare remote and two clones of it, plus an
// environment that hides the user's and the system's git configuration. The fixture's environment
// members restore nothing themselves; they only live as long as the fixture.
class GitRepositoryTest : public ::testing::Test {
protected:
    // root_ is made canonical so that the paths built from it compare equal to the resolved paths
    // find_git_file returns. HOME and XDG_CONFIG_HOME keep the user's global configuration out,
    // and GIT_CONFIG_NOSYSTEM keeps the system one out. The author and committer variables let
    // commits succeed with no identity configured.
    GitRepositoryTest()
        : root_(fs::canonical(make_temp_dir("/tmp/skgit.")).string()), home_(root_ + "/home"), env_home_("HOME", home_),
          env_config_("XDG_CONFIG_HOME", home_ + "/.config"), env_nosystem_("GIT_CONFIG_NOSYSTEM", "1"),
          env_author_("GIT_AUTHOR_NAME", "Sealkeep Test"), env_author_email_("GIT_AUTHOR_EMAIL", "test@example.org"),
          env_committer_("GIT_COMMITTER_NAME", "Sealkeep Test"),
          env_committer_email_("GIT_COMMITTER_EMAIL", "test@example.org")
    {
        // The default branch is set to main, so the push of main and the expected
        // refs/remotes/origin/main hold whatever default the installed git has.
        write_bytes(home_ + "/.gitconfig", "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    }

    // The error_code overload of remove_all is used so that a failed clean-up cannot throw from a
    // destructor.
    ~GitRepositoryTest() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // SetUp leaves both clones at the same single commit, recorded in initial_, and finds the
    // password file in each clone for the steps under test.
    void SetUp() override
    {
        bare_ = root_ + "/remote.git";
        one_ = root_ + "/one";
        two_ = root_ + "/two";
        // This runs in root_ because bare_ does not exist until init creates it.
        git(root_, {"init", "-q", "--bare", bare_});
        git(root_, {"clone", "-q", bare_, one_});
        write_bytes(one_ + "/pw.gpg", INITIAL_BYTES);
        write_bytes(one_ + "/notes.txt", NOTES);
        git(one_, {"add", "."});
        git(one_, {"commit", "-q", "-m", "initial"});
        // -u makes origin/main the upstream of clone one's main. The later argument-less pushes
        // and sync_state's upstream rely on this.
        git(one_, {"push", "-q", "-u", "origin", "main"});
        // The second clone is made only after the push, so it starts from the initial commit too.
        git(root_, {"clone", "-q", bare_, two_});
        initial_ = git(one_, {"rev-parse", "HEAD"});
        const auto found_one = find_git_file(one_ + "/pw.gpg");
        const auto found_two = find_git_file(two_ + "/pw.gpg");
        // ASSERT is allowed here because SetUp returns void. If either file is not found, the test
        // stops before using an empty GitFile.
        ASSERT_TRUE(found_one && found_two);
        file_one_ = *found_one;
        file_two_ = *found_two;
    }

    // A commit in `clone` of the password file with `bytes` and of other files with their texts.
    void commit_in(const std::string& clone, const std::string& bytes,
                   const std::vector<std::pair<std::string, std::string>>& others, const std::string& message)
    {
        write_bytes(clone + "/pw.gpg", bytes);
        for (const auto& [name, text] : others)
            write_bytes(clone + "/" + name, text);
        // add -A stages every change in the clone, deletions included. This differs from
        // commit_file, which is expected to commit the password file alone.
        git(clone, {"add", "-A"});
        git(clone, {"commit", "-q", "-m", message});
    }

    // Both clones change the password file and different lines of the notes, each adds a file of its
    // own, and the second clone pushes: the first is then behind and ahead at once.
    void diverge()
    {
        commit_in(one_, "ours", {{"notes.txt", "line 1 ours\nline 2\nline 3\nline 4\nline 5\n"}, {"ours.txt", "o\n"}},
                  "ours");
        commit_in(two_, "theirs",
                  {{"notes.txt", "line 1\nline 2\nline 3\nline 4\nline 5 theirs\n"}, {"theirs.txt", "t\n"}}, "theirs");
        // A push with no refspec works because the clone tracks origin/main. Clone one is not
        // fetched here, so tests must fetch before sync_state can see this push.
        git(two_, {"push", "-q"});
    }

    // Leftovers of a merge in the first clone's git folder: the private index must be gone.
    std::vector<std::string> scratch_left() const
    {
        std::vector<std::string> left;
        // Only names starting with "sealkeep" in the first clone's git folder count as scratch.
        // Tests expect none after commit_on_top, whether it succeeded or hit a conflict.
        for (const auto& entry : fs::directory_iterator(file_one_.git_dir))
            if (entry.path().filename().string().starts_with("sealkeep"))
                left.push_back(entry.path().string());
        return left;
    }

    // root_ and home_ are declared before the ScopedEnv members, so they are initialised first;
    // the constructor's list passes home_ to those members.
    std::string root_, home_;
    ScopedEnv env_home_, env_config_, env_nosystem_, env_author_, env_author_email_, env_committer_,
        env_committer_email_;
    std::string bare_, one_, two_, initial_;
    GitFile file_one_, file_two_;
};

TEST_F(GitRepositoryTest, FindGitFileNamesTheWorkTreeAndThePathInIt)
{
    // The ignore rule makes secret.ignored a path that git would not commit.
    write_bytes(one_ + "/.gitignore", "*.ignored\n");
    // loose sits directly under root_, outside every repository.
    write_bytes(root_ + "/loose/pw.gpg", "x");
    // The folders exist but new.gpg does not, so the case tests a path that names a file not
    // created yet.
    fs::create_directories(one_ + "/deeper/still");
    struct Case {
        std::string path;
        std::optional<std::string> relative; // nothing: not in a work tree git would commit
    } cases[] = {
        {one_ + "/pw.gpg", "pw.gpg"},
        // Save As into a work tree: the file need not exist yet.
        {one_ + "/deeper/still/new.gpg", "deeper/still/new.gpg"},
        {one_ + "/deeper/../pw.gpg", "pw.gpg"},
        {one_ + "/secret.ignored", std::nullopt},
        {root_ + "/loose/pw.gpg", std::nullopt},
        {bare_ + "/pw.gpg", std::nullopt},
        {one_ + "/.git/pw.gpg", std::nullopt},
    };
    // Every case that is found lies in clone one, so top and git_dir are checked against one_
    // alone. ASSERT_EQ stops the loop before the optional is dereferenced on a mismatch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<GitFile> found = find_git_file(c.path);
        ASSERT_EQ(found.has_value(), c.relative.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->top, one_);
        EXPECT_EQ(found->path, *c.relative);
        EXPECT_EQ(found->git_dir, one_ + "/.git");
    }

    // Without git there is no repository to speak of, and no error either.
    ScopedEnv no_git("PATH", root_ + "/nowhere");
    EXPECT_FALSE(find_git_file(one_ + "/pw.gpg"));
}

TEST_F(GitRepositoryTest, CommitFileCommitsThatFileAloneAndNothingWhenItIsUnchanged)
{
    // Three kinds of change are set up: a staged new file, an unstaged edit to the notes, and a
    // new password. Only the password may end up in the commit.
    write_bytes(one_ + "/staged.txt", "staged\n");
    git(one_, {"add", "staged.txt"});
    write_bytes(one_ + "/notes.txt", NOTES + "unstaged\n");
    write_bytes(one_ + "/pw.gpg", "new ciphertext");

    // Started from a hook or an alias, Sealkeep may inherit variables that point git at another
    // repository; the steps work on the file's own.
    std::optional<FileCommit> first;
    {
        // Both variables point at clone two. They live only in this block, so they cover the
        // commit_file call and not the checks that follow.
        ScopedEnv stray_dir("GIT_DIR", two_ + "/.git");
        ScopedEnv stray_index("GIT_INDEX_FILE", two_ + "/.git/index");
        first = commit_file(file_one_, "Sealkeep: saved", nullptr);
    }
    ASSERT_TRUE(first->step) << first->step.error;
    // Clone two's HEAD is unchanged, so the stray variables were not followed.
    EXPECT_EQ(git(two_, {"rev-parse", "HEAD"}), initial_);
    EXPECT_TRUE(first->committed);
    // %s%n%P prints the subject, then the parents on the next line. A single parent equal to
    // initial_ means a plain commit on top of the old HEAD.
    EXPECT_EQ(git(one_, {"log", "-1", "--format=%s%n%P"}), "Sealkeep: saved\n" + initial_);
    EXPECT_EQ(git(one_, {"show", "--name-only", "--format=", "HEAD"}), "pw.gpg");
    EXPECT_EQ(git(one_, {"cat-file", "blob", "HEAD:pw.gpg"}), "new ciphertext");
    // The user's own work is where it was: staged stays staged, unstaged stays unstaged.
    EXPECT_EQ(git(one_, {"status", "--porcelain"}), " M notes.txt\nA  staged.txt");

    const std::string head = git(one_, {"rev-parse", "HEAD"});
    // Nothing has changed since the last commit, so the step must succeed with committed false and
    // leave HEAD where it was.
    const FileCommit again = commit_file(file_one_, "Sealkeep: saved again", nullptr);
    ASSERT_TRUE(again.step) << again.step.error;
    EXPECT_FALSE(again.committed);
    EXPECT_EQ(git(one_, {"rev-parse", "HEAD"}), head);

    // A file new to the repository is added by its first commit.
    write_bytes(one_ + "/deeper/new.gpg", "fresh");
    const auto fresh = find_git_file(one_ + "/deeper/new.gpg");
    ASSERT_TRUE(fresh);
    const FileCommit added = commit_file(*fresh, "Sealkeep: new file", nullptr);
    ASSERT_TRUE(added.step) << added.step.error;
    EXPECT_TRUE(added.committed);
    EXPECT_EQ(git(one_, {"show", "--name-only", "--format=", "HEAD"}), "deeper/new.gpg");
}

// The backup each save leaves beside the file is listed in the repository's own exclude list, once, so
// that `git status` does not offer it; a name with pattern characters matches itself only.
TEST_F(GitRepositoryTest, TheSavesBackupIsExcludedOnceAndOnlyItself)
{
    // keys1x.gpg~ is the decoy. Read as a glob, keys[1]*.gpg~ would match it, since [1] matches
    // "1" and * matches "x". It must therefore stay visible to git status if the name is escaped.
    write_bytes(one_ + "/pw.gpg~", "old ciphertext");
    write_bytes(one_ + "/keys[1]*.gpg", "k");
    write_bytes(one_ + "/keys[1]*.gpg~", "old k");
    write_bytes(one_ + "/keys1x.gpg~", "a name the pattern would match if taken as one");
    const auto odd = find_git_file(one_ + "/keys[1]*.gpg");
    ASSERT_TRUE(odd);
    // Two rounds of saves for each file check that the exclude entry is written once and not once
    // per save.
    for (int save = 0; save < 2; ++save) {
        write_bytes(one_ + "/pw.gpg", "ciphertext " + std::to_string(save));
        ASSERT_TRUE(commit_file(file_one_, "Sealkeep: saved", nullptr).step);
        write_bytes(one_ + "/keys[1]*.gpg", "k " + std::to_string(save));
        ASSERT_TRUE(commit_file(*odd, "Sealkeep: saved", nullptr).step);
    }
    // --untracked-files=all lists files one by one. Both backups are hidden and only the decoy is
    // left, while keys[1]*.gpg itself is tracked by its commit.
    EXPECT_EQ(git(one_, {"status", "--porcelain", "--untracked-files=all"}), "?? keys1x.gpg~");
    const std::string exclude = read_bytes(one_ + "/.git/info/exclude");
    // Each entry is anchored with "/", has its [ and * escaped, and is searched for between
    // newlines so that it must fill a whole line. A second search from one past the first hit
    // checks that it appears only once.
    for (const std::string pattern : {"\n/pw.gpg~\n", "\n/keys\\[1]\\*.gpg~\n"}) {
        const std::size_t first = exclude.find(pattern);
        EXPECT_NE(first, std::string::npos) << pattern;
        EXPECT_EQ(exclude.find(pattern, first + 1), std::string::npos) << pattern << " listed twice";
    }
    EXPECT_EQ(git(two_, {"status", "--porcelain"}), "") << "the list is this clone's own";
}

TEST_F(GitRepositoryTest, DivergedBranchesGetOneCommitOnTopOfTheUpstreamWithTheMergedFile)
{
    diverge();
    const std::string ours = git(one_, {"rev-parse", "HEAD"});
    const std::string theirs = git(two_, {"rev-parse", "HEAD"});

    // Without this fetch, origin/main would still be at the initial commit and the clones would
    // look merely ahead.
    ASSERT_TRUE(fetch(file_one_, nullptr));
    const SyncState state = sync_state(file_one_, nullptr);
    ASSERT_TRUE(state.step) << state.step.error;
    EXPECT_EQ(state.relation, SyncRelation::Diverged);
    EXPECT_EQ(state.head, ours);
    EXPECT_EQ(state.upstream, theirs);
    EXPECT_EQ(state.upstream_ref, "refs/remotes/origin/main");
    // base is the common ancestor of head and upstream, which after diverge() is the initial
    // commit.
    EXPECT_EQ(state.base, initial_);

    // The three versions the caller merges.
    EXPECT_EQ(blob_at(file_one_, state.base, nullptr).bytes, INITIAL_BYTES);
    EXPECT_EQ(blob_at(file_one_, state.head, nullptr).bytes, "ours");
    EXPECT_EQ(blob_at(file_one_, state.upstream, nullptr).bytes, "theirs");
    // A path that is not in the commit is not an error: the step succeeds and bytes is empty.
    GitFile missing = file_one_;
    missing.path = "not-there.gpg";
    const FileBlob absent = blob_at(missing, state.head, nullptr);
    EXPECT_TRUE(absent.step);
    EXPECT_FALSE(absent.bytes);

    const std::string status_before = git(one_, {"status", "--porcelain"});
    // The caller supplies "merged" as the password file's bytes, while the notes and the other
    // files are expected to be merged by git.
    const NewCommit merged =
        commit_on_top(file_one_, state.head, state.upstream, "merged", "Sealkeep: merged", nullptr);
    ASSERT_TRUE(merged.step) << merged.step.error;
    ASSERT_TRUE(merged.created);
    // One parent, the upstream: the history stays a line.
    EXPECT_EQ(git(one_, {"rev-list", "--parents", "-n", "1", merged.commit}), merged.commit + " " + theirs);
    EXPECT_EQ(git(one_, {"log", "-1", "--format=%s", merged.commit}), "Sealkeep: merged");
    EXPECT_EQ(git(one_, {"cat-file", "blob", merged.commit + ":pw.gpg"}), "merged");
    EXPECT_EQ(git(one_, {"cat-file", "blob", merged.commit + ":notes.txt"}),
              "line 1 ours\nline 2\nline 3\nline 4\nline 5 theirs");
    // Both sides' new files are in the tree, so no file of either side is lost by building on the
    // upstream.
    EXPECT_EQ(git(one_, {"ls-tree", "--name-only", merged.commit}), "notes.txt\nours.txt\npw.gpg\ntheirs.txt");
    // Until the branch moves, nothing of the user's changed.
    EXPECT_EQ(git(one_, {"rev-parse", "HEAD"}), ours);
    EXPECT_EQ(git(one_, {"status", "--porcelain"}), status_before);
    EXPECT_EQ(read_bytes(one_ + "/pw.gpg"), "ours");
    EXPECT_EQ(scratch_left(), std::vector<std::string>{});

    // The merged commit is pushed before the local branch is moved, so a rejected push would leave
    // clone one untouched.
    const PushResult pushed = push(file_one_, merged.commit, nullptr);
    ASSERT_EQ(pushed.outcome, PushOutcome::Pushed) << pushed.step.error;
    EXPECT_EQ(git(bare_, {"rev-parse", "main"}), merged.commit);

    // move_branch_to updates the working files as well as the branch, as the reads of pw.gpg and
    // theirs.txt show.
    ASSERT_TRUE(move_branch_to(file_one_, merged.commit, nullptr));
    EXPECT_EQ(git(one_, {"rev-parse", "HEAD"}), merged.commit);
    EXPECT_EQ(read_bytes(one_ + "/pw.gpg"), "merged");
    EXPECT_EQ(read_bytes(one_ + "/theirs.txt"), "t\n");
    EXPECT_EQ(git(one_, {"status", "--porcelain"}), "");
    EXPECT_EQ(sync_state(file_one_, nullptr).relation, SyncRelation::Same);
}

TEST_F(GitRepositoryTest, AheadIsPushedAndBehindIsFastForwarded)
{
    // Only clone one commits, so it is ahead with the initial commit as its base. Clone two is
    // behind after it fetches the push.
    commit_in(one_, "ours", {}, "ours");
    SyncState state = sync_state(file_one_, nullptr);
    ASSERT_TRUE(state.step) << state.step.error;
    EXPECT_EQ(state.relation, SyncRelation::Ahead);
    EXPECT_EQ(state.base, initial_);
    ASSERT_EQ(push(file_one_, state.head, nullptr).outcome, PushOutcome::Pushed);
    EXPECT_EQ(sync_state(file_one_, nullptr).relation, SyncRelation::Same);

    ASSERT_TRUE(fetch(file_two_, nullptr));
    state = sync_state(file_two_, nullptr);
    ASSERT_TRUE(state.step) << state.step.error;
    EXPECT_EQ(state.relation, SyncRelation::Behind);
    EXPECT_EQ(state.base, initial_);
    // fast_forward is expected to update clone two's working file to the pushed bytes.
    ASSERT_TRUE(fast_forward(file_two_, state.upstream, nullptr));
    EXPECT_EQ(read_bytes(two_ + "/pw.gpg"), "ours");
    EXPECT_EQ(sync_state(file_two_, nullptr).relation, SyncRelation::Same);
}

TEST_F(GitRepositoryTest, APushAfterTheRemoteMovedIsRejectedAndTheNextRoundGoesThrough)
{
    diverge();
    ASSERT_TRUE(fetch(file_one_, nullptr));
    SyncState state = sync_state(file_one_, nullptr);
    // This commit is built against the upstream as it stands now and is not pushed before clone
    // two moves the remote again.
    const NewCommit first =
        commit_on_top(file_one_, state.head, state.upstream, "merged 1", "Sealkeep: merged", nullptr);
    ASSERT_TRUE(first.step) << first.step.error;

    // The other clone gets there first.
    commit_in(two_, "theirs again", {}, "theirs again");
    git(two_, {"push", "-q"});
    const PushResult rejected = push(file_one_, first.commit, nullptr);
    // A rejection is its own outcome, not Failed, and still carries a failed step with a one-line
    // message.
    EXPECT_EQ(rejected.outcome, PushOutcome::Rejected);
    EXPECT_FALSE(rejected.step);
    EXPECT_EQ(rejected.step.error.find('\n'), std::string::npos) << rejected.step.error;
    EXPECT_EQ(git(bare_, {"rev-parse", "main"}), git(two_, {"rev-parse", "HEAD"}));

    ASSERT_TRUE(fetch(file_one_, nullptr));
    state = sync_state(file_one_, nullptr);
    EXPECT_EQ(state.relation, SyncRelation::Diverged);
    EXPECT_EQ(state.upstream, git(two_, {"rev-parse", "HEAD"}));
    // The second round starts from the same local head and builds on the new upstream, so nothing
    // of the first round's commit is needed.
    const NewCommit second =
        commit_on_top(file_one_, state.head, state.upstream, "merged 2", "Sealkeep: merged", nullptr);
    ASSERT_TRUE(second.step) << second.step.error;
    const PushResult pushed = push(file_one_, second.commit, nullptr);
    ASSERT_EQ(pushed.outcome, PushOutcome::Pushed) << pushed.step.error;
    ASSERT_TRUE(move_branch_to(file_one_, second.commit, nullptr));
    // --merges lists merge commits. An empty list shows each round added a single-parent commit,
    // giving the linear log checked next.
    EXPECT_EQ(git(bare_, {"rev-list", "--merges", "main"}), "");
    EXPECT_EQ(git(bare_, {"log", "--format=%s", "main"}), "Sealkeep: merged\ntheirs again\ntheirs\ninitial");
    // The commit of the first round was never on any branch.
    EXPECT_EQ(git(bare_, {"branch", "--contains", second.commit}), "* main");
}

TEST_F(GitRepositoryTest, ACommitThatTheUpstreamAlreadyHoldsIsTheUpstreamItself)
{
    // The same change on both sides: a commit on top would change nothing.
    commit_in(one_, "same", {}, "ours");
    commit_in(two_, "same", {}, "theirs");
    git(two_, {"push", "-q"});
    ASSERT_TRUE(fetch(file_one_, nullptr));
    const SyncState state = sync_state(file_one_, nullptr);
    ASSERT_EQ(state.relation, SyncRelation::Diverged);
    const NewCommit merged = commit_on_top(file_one_, state.head, state.upstream, "same", "Sealkeep: merged", nullptr);
    ASSERT_TRUE(merged.step) << merged.step.error;
    EXPECT_FALSE(merged.created);
    EXPECT_EQ(merged.commit, state.upstream);
}

TEST_F(GitRepositoryTest, AConflictInAnotherFileNamesItOnOneLineAndChangesNothing)
{
    commit_in(one_, "ours", {{"notes.txt", "line 1\nline 2\nline 3 ours\nline 4\nline 5\n"}}, "ours");
    commit_in(two_, "theirs", {{"notes.txt", "line 1\nline 2\nline 3 theirs\nline 4\nline 5\n"}}, "theirs");
    git(two_, {"push", "-q"});
    ASSERT_TRUE(fetch(file_one_, nullptr));
    const SyncState state = sync_state(file_one_, nullptr);
    ASSERT_EQ(state.relation, SyncRelation::Diverged);
    const std::string objects_before = git(one_, {"count-objects"});

    const NewCommit merged =
        commit_on_top(file_one_, state.head, state.upstream, "merged", "Sealkeep: merged", nullptr);
    EXPECT_FALSE(merged.step);
    EXPECT_EQ(merged.conflicts, std::vector<std::string>{"notes.txt"});
    EXPECT_NE(merged.step.error.find("notes.txt"), std::string::npos) << merged.step.error;
    EXPECT_EQ(merged.step.error.find("pw.gpg"), std::string::npos) << merged.step.error;
    EXPECT_EQ(merged.step.error.find('\n'), std::string::npos) << merged.step.error;
    // After the conflict, HEAD, the index, the working notes and the git folder are all as they
    // were before.
    EXPECT_EQ(git(one_, {"rev-parse", "HEAD"}), state.head);
    EXPECT_EQ(git(one_, {"status", "--porcelain"}), "");
    EXPECT_EQ(read_bytes(one_ + "/notes.txt"), "line 1\nline 2\nline 3 ours\nline 4\nline 5\n");
    EXPECT_EQ(scratch_left(), std::vector<std::string>{});
}

TEST_F(GitRepositoryTest, FailuresComeBackAsOneLineFromGit)
{
    // A local change to a file the move would replace: git refuses and the change stays.
    commit_in(two_, "theirs", {}, "theirs");
    git(two_, {"push", "-q"});
    ASSERT_TRUE(fetch(file_one_, nullptr));
    const std::string upstream = sync_state(file_one_, nullptr).upstream;
    // This unsaved change to the tracked file makes git refuse both moves below. The file's
    // content is checked after each refusal.
    write_bytes(one_ + "/pw.gpg", "unsaved");
    const GitStep moved = move_branch_to(file_one_, upstream, nullptr);
    EXPECT_FALSE(moved);
    EXPECT_EQ(read_bytes(one_ + "/pw.gpg"), "unsaved");
    EXPECT_EQ(git(one_, {"rev-parse", "HEAD"}), initial_);
    const GitStep forwarded = fast_forward(file_one_, upstream, nullptr);
    EXPECT_FALSE(forwarded);
    EXPECT_EQ(read_bytes(one_ + "/pw.gpg"), "unsaved");

    // The new branch alone has no upstream, so sync_state and push must both fail with git's
    // message.
    git(one_, {"checkout", "-q", "-b", "alone"});
    const SyncState no_upstream = sync_state(file_one_, nullptr);
    const PushResult push_no_upstream = push(file_one_, initial_, nullptr);
    EXPECT_EQ(push_no_upstream.outcome, PushOutcome::Failed);

    git(one_, {"checkout", "-q", "main"});
    // The remote is removed, so the fetch fails after git has started and reported an error.
    fs::remove_all(bare_);
    const GitStep fetch_gone = fetch(file_one_, nullptr);

    struct Case {
        const char* what;
        GitStep step;
        const char* expected; // a piece of the line
    } cases[] = {
        {"reset --keep over a local change", moved, "error: Entry 'pw.gpg' not uptodate"},
        {"fast-forward over a local change", forwarded, "would be overwritten by merge: pw.gpg"},
        {"a branch without upstream", no_upstream.step, "fatal: no upstream configured for branch 'alone'"},
        {"push without upstream", push_no_upstream.step, "alone"},
        {"a remote that is gone", fetch_gone, "fatal: Could not read from remote repository."},
    };
    // Each failure must come from git and not from a stop request, must contain the expected piece
    // of git's message, and must be a single line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.step.ok);
        EXPECT_FALSE(c.step.stopped);
        EXPECT_NE(c.step.error.find(c.expected), std::string::npos) << c.step.error;
        EXPECT_EQ(c.step.error.find('\n'), std::string::npos) << c.step.error;
    }
}

TEST(GitErrorLine, IsTheErrorNotTheAdviceOrTheGivingUpAfterIt)
{
    // The expected lines give the rule git_error_line follows. An "error:" line wins over a later
    // "fatal:", and among several "fatal:" lines the last one is taken. The tab-indented lines
    // after a line ending in ":" are joined to it with ", ". Without either prefix, the last line
    // that is not a hint is used. Within a line, text before the last carriage return is dropped.
    // When no line qualifies, the second argument is returned.
    const struct {
        const char* errors;
        const char* line;
    } cases[] = {
        {"fatal: 'x' does not appear to be a git repository\nfatal: Could not read from remote repository.\n\n"
         "Please make sure you have the correct access rights\nand the repository exists.\n",
         "fatal: Could not read from remote repository."},
        {"To /r.git\n ! [rejected]  main -> main (fetch first)\nerror: failed to push some refs to '/r.git'\n"
         "hint: Updates were rejected because the remote contains work\n",
         "error: failed to push some refs to '/r.git'"},
        // The error, not the fatal giving up after it.
        {"error: Entry 'pw.gpg' not uptodate. Cannot merge.\nfatal: Could not reset index file to revision 'HEAD'.\n",
         "error: Entry 'pw.gpg' not uptodate. Cannot merge."},
        {"error: Your local changes to the following files would be overwritten by merge:\n\ta.gpg\n\tb.txt\n"
         "Please commit your changes or stash them before you merge.\nAborting\n",
         "error: Your local changes to the following files would be overwritten by merge: a.gpg, b.txt"},
        // No "fatal:" or "error:" (a hook's own words, another language): the last line that is no hint.
        {"remote: refused by policy\nhint: ask the admin\n", "remote: refused by policy"},
        {"Receiving objects:  50%\rReceiving objects: 100%, done.\r\n", "Receiving objects: 100%, done."},
        {"", "git exited with status 1"},
        {"hint: only advice\n", "git exited with status 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(git_error_line(c.errors, "git exited with status 1"), c.line) << c.errors;
}

TEST_F(GitRepositoryTest, StopEndsAFetchThatHangsAndWhatItStarted)
{
    // The ext transport runs a command as the remote; this one never answers. The shell notes its pid
    // first, then becomes the sleep.
    const std::string pid_file = root_ + "/remote.pid";
    // The ext transport is allowed only in clone one's own configuration.
    git(one_, {"config", "protocol.ext.allow", "always"});
    // In an ext URL, "% " is a literal space and bare spaces separate arguments. sh therefore gets
    // -c and the single script "echo $$ >pid_file; exec sleep 60". $$ is the shell's pid, which
    // the sleep keeps after exec.
    git(one_, {"config", "remote.origin.url", "ext::sh -c echo% $$% >" + pid_file + ";% exec% sleep% 60"});

    std::atomic<bool> stop{false};
    // The stopper waits up to 500 × 10 ms = 5 s for the pid file. It gives the fetch 100 ms more,
    // then raises the flag that fetch watches.
    std::thread stopper([&] {
        for (int waited = 0; waited < 500 && !fs::exists(pid_file); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const GitStep fetched = fetch(file_one_, &stop);
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();

    EXPECT_FALSE(fetched);
    EXPECT_TRUE(fetched.stopped);
    EXPECT_EQ(fetched.error.find('\n'), std::string::npos) << fetched.error;
    // Ten seconds is far below the 60-second sleep, so the fetch ended because of the stop and not
    // because the sleep ran out.
    EXPECT_LT(took, std::chrono::seconds(10));
    const std::string pid = read_bytes(pid_file);
    ASSERT_FALSE(pid.empty());
    // The sleep went with git's process group; a zombie not yet reaped by its new parent counts as gone.
    const std::string stat_path = "/proc/" + std::to_string(std::stoi(pid)) + "/stat";
    bool gone = false;
    // The check polls for up to 100 × 10 ms = 1 s, because ending the group and the process's exit
    // are not instant.
    for (int waited = 0; waited < 100 && !gone; ++waited) {
        const std::string stat = read_bytes(stat_path);
        // The state letter follows the ") " that closes the command name in /proc/<pid>/stat.
        // rfind finds the last ")" in case the name itself contains one. An empty read means the
        // process no longer exists.
        const std::size_t close = stat.rfind(')');
        gone = stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace sealkeep
