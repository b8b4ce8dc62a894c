// Git plumbing for the password file: every step is one or a few short runs of git in the work tree.
#include "core/git_repository.h"

#include "core/child_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

extern char** environ;

namespace sealkeep {

namespace {

namespace fs = std::filesystem;

// Hooks, a large repository and an automatic gc make local steps slow at times, never this slow.
constexpr std::chrono::milliseconds LOCAL_TIMEOUT = std::chrono::minutes(2);
// A remote may be slow; the user stops a step that takes too long.
constexpr std::chrono::milliseconds REMOTE_TIMEOUT = std::chrono::minutes(10);
// Finding the work tree runs when a file is opened and must not hold it up for long.
constexpr std::chrono::milliseconds FIND_TIMEOUT = std::chrono::seconds(10);
constexpr std::size_t OUTPUT_LIMIT = 1024 * 1024;
// The password file's bytes come through standard output.
constexpr std::size_t BLOB_LIMIT = 256 * 1024 * 1024;

// Variables that point git at another repository, index or object store than the work tree's own (set in
// the environment Sealkeep was started from by a hook or an alias, they would send every step elsewhere),
// and those that decide how git reads a path or asks for a password, which the steps set themselves.
constexpr std::string_view REPLACED_VARIABLES[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_COMMON_DIR",
    "GIT_PREFIX",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_NAMESPACE",
    "GIT_TERMINAL_PROMPT",
    "GIT_LITERAL_PATHSPECS",
    "GIT_GLOB_PATHSPECS",
    "GIT_NOGLOB_PATHSPECS",
    "GIT_ICASE_PATHSPECS",
};

std::vector<std::string> git_environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string_view variable : REPLACED_VARIABLES)
            dropped = dropped || name == variable;
        if (!dropped)
            environment.emplace_back(text);
    }
    // Nobody sits at a terminal for a worker thread's git: a remote that wants a name or password fails
    // instead of waiting. ssh keys, agents and credential helpers still answer as they are set up.
    environment.emplace_back("GIT_TERMINAL_PROMPT=0");
    // The file's name is a name, even when it holds '*' or starts with ':'; a step that git does not
    // allow this for says otherwise in `extra`.
    bool literal_given = false;
    for (const std::string& entry : extra)
        literal_given = literal_given || entry.starts_with("GIT_LITERAL_PATHSPECS=");
    if (!literal_given)
        environment.emplace_back("GIT_LITERAL_PATHSPECS=1");
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

ChildOutput run_git(const std::string& folder, std::vector<std::string> arguments, std::chrono::milliseconds timeout,
                    std::size_t output_limit, const std::atomic<bool>* stop,
                    const std::vector<std::string>& extra_environment = {})
{
    arguments.insert(arguments.begin(), {"git", "-C", folder});
    const std::vector<std::string> environment = git_environment(extra_environment);
    return run_for_output(arguments, timeout, output_limit, stop, &environment);
}

ChildOutput run_local(const GitFile& file, std::vector<std::string> arguments, const std::atomic<bool>* stop,
                      const std::vector<std::string>& extra_environment = {})
{
    return run_git(file.top, std::move(arguments), LOCAL_TIMEOUT, OUTPUT_LIMIT, stop, extra_environment);
}

bool was_stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

GitStep succeeded()
{
    GitStep step;
    step.ok = true;
    return step;
}

GitStep failed(std::string error)
{
    GitStep step;
    step.error = std::move(error);
    return step;
}

// The step a git run that did not succeed ends with.
GitStep failed(const ChildOutput& run, const std::atomic<bool>* stop)
{
    if (was_stopped(stop)) {
        GitStep step = failed("git was stopped");
        step.stopped = true;
        return step;
    }
    return failed(git_error_line(run.errors, run.failure));
}

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct TreeEntry {
    std::string mode;
    std::string type;
    std::string object;
};

// The entry `git ls-tree -z TREE -- PATH` prints for exactly that path; nothing when the tree has none.
std::optional<TreeEntry> parse_tree_entry(const std::string& output, const std::string& path)
{
    for (const std::string& record : split(output, '\0')) {
        const std::size_t tab = record.find('\t');
        if (tab == std::string::npos || record.compare(tab + 1, std::string::npos, path) != 0)
            continue;
        const std::vector<std::string> fields = split(record.substr(0, tab), ' ');
        if (fields.size() == 3)
            return TreeEntry{fields[0], fields[1], fields[2]};
    }
    return std::nullopt;
}

struct EntryLookup {
    GitStep step;
    std::optional<TreeEntry> entry;
};

EntryLookup tree_entry(const GitFile& file, const std::string& tree_ish, const std::atomic<bool>* stop)
{
    // Run from the top folder, ls-tree takes the path from there.
    const ChildOutput run = run_local(file, {"ls-tree", "-z", tree_ish, "--", file.path}, stop);
    if (!run.succeeded)
        return {failed(run, stop), std::nullopt};
    return {succeeded(), parse_tree_entry(run.output, file.path)};
}

// A folder inside the git folder for the files of one commit_on_top, removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& git_dir)
    {
        std::string name = git_dir + "/sealkeep-merge.XXXXXX";
        if (mkdtemp(name.data()))
            path_ = name;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

std::string git_error_line(const std::string& errors, const std::string& fallback)
{
    // An "error:" line says what went wrong; a "fatal:" after it mostly that the command gave up.
    std::string last_error;
    std::string last_fatal;
    std::string last_other;
    std::string* listing = nullptr; // the line whose list of names is being gathered
    // Progress meters rewrite their line with '\r'; each piece counts as a line of its own.
    for (std::size_t start = 0; start < errors.size();) {
        std::size_t end = errors.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = errors.size();
        std::string_view line(errors.data() + start, end - start);
        start = end + 1;
        const bool indented = line.starts_with('\t');
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // "...would be overwritten by merge:" and the like name the files on the tab-indented lines after.
        if (listing && indented && !line.empty()) {
            *listing += (listing->back() == ':' ? " " : ", ") + std::string(line);
            continue;
        }
        listing = nullptr;
        if (line.empty() || line.starts_with("hint:"))
            continue;
        std::string& kept = line.starts_with("error:")   ? last_error
                            : line.starts_with("fatal:") ? last_fatal
                                                         : last_other;
        kept = line;
        if (kept.back() == ':')
            listing = &kept;
    }
    for (const std::string* line : {&last_error, &last_fatal, &last_other})
        if (!line->empty())
            return *line;
    return fallback;
}

std::optional<GitFile> find_git_file(const std::string& path, const std::atomic<bool>* stop)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error || !absolute.has_filename())
        return std::nullopt;
    const ChildOutput run =
        run_git(absolute.parent_path().string(),
                {"rev-parse", "--is-inside-work-tree", "--show-toplevel", "--absolute-git-dir", "--show-prefix"},
                FIND_TIMEOUT, OUTPUT_LIMIT, stop);
    // Outside a work tree git fails; inside a .git folder it answers "false", or fails at --show-toplevel.
    if (!run.succeeded)
        return std::nullopt;
    const std::vector<std::string> lines = split(run.output, '\n');
    if (lines.size() < 3 || lines[0] != "true")
        return std::nullopt;
    GitFile file;
    file.top = lines[1];
    file.git_dir = lines[2];
    file.path = (lines.size() > 3 ? lines[3] : std::string()) + absolute.filename().string();
    // Exit status 0: ignored; 1: not ignored. A file that is tracked counts as not ignored whatever the
    // patterns say, as git itself treats it.
    // check-ignore refuses literal pathspecs, and takes its arguments as paths anyway.
    const ChildOutput ignored = run_git(file.top, {"check-ignore", "-q", "--", file.path}, FIND_TIMEOUT, OUTPUT_LIMIT,
                                        stop, {"GIT_LITERAL_PATHSPECS=0"});
    if (ignored.exit_status != 1)
        return std::nullopt;
    return file;
}

namespace {

// The backup a save leaves beside the file (its name plus '~') is no file of the repository; left alone,
// `git status` offers it for adding after every save. It goes to the repository's own exclude list,
// which stays on this machine, once. Best effort: a list that cannot be written changes nothing else.
void exclude_backup(const GitFile& file, const std::atomic<bool>* stop)
{
    const ChildOutput where = run_local(file, {"rev-parse", "--git-path", "info/exclude"}, stop);
    if (!where.succeeded)
        return;
    fs::path exclude = first_line(where.output);
    if (exclude.empty())
        return;
    if (exclude.is_relative())
        exclude = fs::path(file.top) / exclude;
    // Anchored at the top, with the characters a pattern treats specially taken literally.
    std::string pattern = "/";
    for (const char c : file.path + "~") {
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    std::string listed;
    {
        std::ifstream in(exclude, std::ios::binary);
        listed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const std::string& line : split(listed, '\n'))
        if (line == pattern)
            return;
    std::error_code ignored;
    fs::create_directories(exclude.parent_path(), ignored);
    std::ofstream out(exclude, std::ios::binary | std::ios::app);
    if (!listed.empty() && listed.back() != '\n')
        out << '\n';
    out << "# the backup Sealkeep keeps of the password file\n" << pattern << '\n';
}

} // namespace

FileCommit commit_file(const GitFile& file, const std::string& message, const std::atomic<bool>* stop)
{
    exclude_backup(file, stop);
    FileCommit result;
    const ChildOutput add = run_local(file, {"add", "--", file.path}, stop);
    if (!add.succeeded) {
        result.step = failed(add, stop);
        return result;
    }
    // A Save that wrote the same ciphertext, or one that only the index already had, has nothing to
    // commit; git commit would fail on that.
    const ChildOutput diff = run_local(file, {"diff", "--cached", "--quiet", "--", file.path}, stop);
    if (diff.exit_status == 0) {
        result.step = succeeded();
        return result;
    }
    if (diff.exit_status != 1) {
        result.step = failed(diff, stop);
        return result;
    }
    // --only: the commit takes this path alone; whatever else is staged stays staged for the user.
    const ChildOutput commit = run_local(file, {"commit", "-q", "--only", "-m", message, "--", file.path}, stop);
    if (!commit.succeeded) {
        result.step = failed(commit, stop);
        return result;
    }
    result.step = succeeded();
    result.committed = true;
    return result;
}

GitStep fetch(const GitFile& file, const std::atomic<bool>* stop)
{
    const ChildOutput run = run_git(file.top, {"fetch", "-q"}, REMOTE_TIMEOUT, OUTPUT_LIMIT, stop);
    return run.succeeded ? succeeded() : failed(run, stop);
}

SyncState sync_state(const GitFile& file, const std::atomic<bool>* stop)
{
    SyncState state;
    // The trailing "--" keeps a file named like a revision from making the revisions ambiguous.
    const ChildOutput names =
        run_local(file, {"rev-parse", "HEAD", "@{upstream}", "--symbolic-full-name", "@{upstream}", "--"}, stop);
    if (!names.succeeded) {
        state.step = failed(names, stop);
        return state;
    }
    const std::vector<std::string> lines = split(names.output, '\n');
    if (lines.size() < 3) {
        state.step = failed("git rev-parse answered without the upstream");
        return state;
    }
    state.head = lines[0];
    state.upstream = lines[1];
    state.upstream_ref = lines[2];
    const ChildOutput base = run_local(file, {"merge-base", state.head, state.upstream}, stop);
    if (base.exit_status == 1 && !was_stopped(stop)) {
        state.step = failed("the branch and " + state.upstream_ref + " have no history in common");
        return state;
    }
    if (!base.succeeded) {
        state.step = failed(base, stop);
        return state;
    }
    state.base = first_line(base.output);
    if (state.head == state.upstream)
        state.relation = SyncRelation::Same;
    else if (state.base == state.upstream)
        state.relation = SyncRelation::Ahead;
    else if (state.base == state.head)
        state.relation = SyncRelation::Behind;
    else
        state.relation = SyncRelation::Diverged;
    state.step = succeeded();
    return state;
}

std::vector<std::string> file_commits(const GitFile& file, std::size_t count, const std::atomic<bool>* stop)
{
    std::vector<std::string> commits;
    const ChildOutput log = run_local(file, {"log", "-n", std::to_string(count), "--format=%H", "--", file.path}, stop);
    if (!log.succeeded)
        return commits;
    for (std::size_t at = 0; at < log.output.size();) {
        const std::size_t end = std::min(log.output.find('\n', at), log.output.size());
        if (end > at)
            commits.push_back(log.output.substr(at, end - at));
        at = end + 1;
    }
    return commits;
}

FileBlob blob_at(const GitFile& file, const std::string& commit, const std::atomic<bool>* stop)
{
    FileBlob result;
    const EntryLookup lookup = tree_entry(file, commit, stop);
    if (!lookup.step) {
        result.step = lookup.step;
        return result;
    }
    // A folder where the file would be is no version of the file either.
    if (!lookup.entry || lookup.entry->type != "blob") {
        result.step = succeeded();
        return result;
    }
    const ChildOutput blob =
        run_git(file.top, {"cat-file", "blob", lookup.entry->object}, LOCAL_TIMEOUT, BLOB_LIMIT, stop);
    if (!blob.succeeded) {
        result.step = failed(blob, stop);
        return result;
    }
    result.bytes = blob.output;
    result.step = succeeded();
    return result;
}

GitStep fast_forward(const GitFile& file, const std::string& upstream, const std::atomic<bool>* stop)
{
    const ChildOutput run = run_local(file, {"merge", "-q", "--ff-only", upstream}, stop);
    return run.succeeded ? succeeded() : failed(run, stop);
}

NewCommit commit_on_top(const GitFile& file, const std::string& head, const std::string& upstream,
                        const std::string& merged_bytes, const std::string& message, const std::atomic<bool>* stop)
{
    NewCommit result;
    // merge-tree merges in memory and writes only objects: the branch, index and work tree stay as they
    // are. Exit status 1 means conflicts, listed after the tree; the password file is usually among them.
    const ChildOutput merge =
        run_local(file, {"merge-tree", "--write-tree", "--name-only", "-z", "--no-messages", head, upstream}, stop);
    if (!merge.succeeded && merge.exit_status != 1) {
        result.step = failed(merge, stop);
        return result;
    }
    const std::vector<std::string> fields = split(merge.output, '\0');
    if (fields.empty() || fields[0].empty()) {
        result.step = failed("git merge-tree wrote no tree");
        return result;
    }
    const std::string& merged_tree = fields[0];
    // The names end at an empty field, where messages would follow.
    for (std::size_t index = 1; index < fields.size() && !fields[index].empty(); ++index) {
        const std::string& name = fields[index];
        if (name == file.path)
            continue;
        bool seen = false;
        for (const std::string& conflict : result.conflicts)
            seen = seen || conflict == name;
        if (!seen)
            result.conflicts.push_back(name);
    }
    if (!result.conflicts.empty()) {
        std::string names;
        for (const std::string& conflict : result.conflicts)
            names += (names.empty() ? "" : ", ") + conflict;
        result.step = failed("Other files in the repository conflict: " + names);
        return result;
    }

    // The file keeps its mode (an executable bit, say) from the merge; a file new on both sides is plain.
    const EntryLookup lookup = tree_entry(file, merged_tree, stop);
    if (!lookup.step) {
        result.step = lookup.step;
        return result;
    }
    const std::string mode = lookup.entry && lookup.entry->type == "blob" ? lookup.entry->mode : "100644";

    const ScratchFolder scratch(file.git_dir);
    if (scratch.path().empty()) {
        result.step = failed(errno_text(("mkdtemp in " + file.git_dir).c_str(), errno));
        return result;
    }
    const std::string blob_path = scratch.path() + "/file";
    {
        std::ofstream out(blob_path, std::ios::binary);
        out.write(merged_bytes.data(), static_cast<std::streamsize>(merged_bytes.size()));
        out.close();
        if (!out) {
            result.step = failed("Cannot write " + blob_path);
            return result;
        }
    }
    // --no-filters: the bytes are the ciphertext as it is to be stored; no attribute of the path applies.
    const ChildOutput hashed = run_local(file, {"hash-object", "-w", "--no-filters", "--", blob_path}, stop);
    if (!hashed.succeeded) {
        result.step = failed(hashed, stop);
        return result;
    }
    const std::string blob = first_line(hashed.output);

    // The user's index is never touched: the merged tree is read into an index of our own.
    const std::vector<std::string> own_index{"GIT_INDEX_FILE=" + scratch.path() + "/index"};
    const ChildOutput read = run_local(file, {"read-tree", merged_tree}, stop, own_index);
    if (!read.succeeded) {
        result.step = failed(read, stop);
        return result;
    }
    const ChildOutput updated =
        run_local(file, {"update-index", "--add", "--cacheinfo", mode, blob, file.path}, stop, own_index);
    if (!updated.succeeded) {
        result.step = failed(updated, stop);
        return result;
    }
    const ChildOutput written = run_local(file, {"write-tree"}, stop, own_index);
    if (!written.succeeded) {
        result.step = failed(written, stop);
        return result;
    }
    const std::string tree = first_line(written.output);

    // When the upstream already holds everything, a commit on top would be an empty one: the branch
    // moves to the upstream instead.
    const ChildOutput upstream_tree = run_local(file, {"rev-parse", "--verify", upstream + "^{tree}"}, stop);
    if (!upstream_tree.succeeded) {
        result.step = failed(upstream_tree, stop);
        return result;
    }
    if (first_line(upstream_tree.output) == tree) {
        result.commit = upstream;
        result.step = succeeded();
        return result;
    }
    const ChildOutput commit = run_local(file, {"commit-tree", tree, "-p", upstream, "-m", message}, stop);
    if (!commit.succeeded) {
        result.step = failed(commit, stop);
        return result;
    }
    result.commit = first_line(commit.output);
    result.created = true;
    result.step = succeeded();
    return result;
}

PushResult push(const GitFile& file, const std::string& commit, const std::atomic<bool>* stop)
{
    PushResult result;
    const ChildOutput branch = run_local(file, {"symbolic-ref", "-q", "HEAD"}, stop);
    if (!branch.succeeded) {
        result.step =
            branch.exit_status == 1 && !was_stopped(stop) ? failed("HEAD is not on a branch") : failed(branch, stop);
        return result;
    }
    const std::string branch_ref = first_line(branch.output);
    const ChildOutput upstream =
        run_local(file, {"for-each-ref", "--format=%(upstream:remotename)%00%(upstream:remoteref)", branch_ref}, stop);
    if (!upstream.succeeded) {
        result.step = failed(upstream, stop);
        return result;
    }
    const std::vector<std::string> names = split(first_line(upstream.output), '\0');
    if (names.size() != 2 || names[0].empty() || names[1].empty()) {
        result.step = failed("No upstream configured for " + branch_ref);
        return result;
    }
    const ChildOutput pushed = run_git(file.top, {"push", "--porcelain", "--", names[0], commit + ":" + names[1]},
                                       REMOTE_TIMEOUT, OUTPUT_LIMIT, stop);
    // Porcelain lines are "FLAG\tFROM:TO\tSUMMARY (REASON)", not translated; '!' is a refused ref. Only a
    // remote that moved on since the fetch is worth another round; a hook's refusal is an error.
    for (const std::string& line : split(pushed.output, '\n')) {
        if (line.starts_with("!\t") && line.find("[rejected]") != std::string::npos &&
            (line.find("(fetch first)") != std::string::npos || line.find("(non-fast-forward)") != std::string::npos)) {
            result.outcome = PushOutcome::Rejected;
            result.step = failed(git_error_line(pushed.errors, "The remote branch moved on"));
            return result;
        }
    }
    if (!pushed.succeeded) {
        result.step = failed(pushed, stop);
        return result;
    }
    result.outcome = PushOutcome::Pushed;
    result.step = succeeded();
    return result;
}

GitStep move_branch_to(const GitFile& file, const std::string& commit, const std::atomic<bool>* stop)
{
    // --keep, unlike --hard, refuses when a file it would replace has changes of its own.
    const ChildOutput run = run_local(file, {"reset", "-q", "--keep", commit}, stop);
    return run.succeeded ? succeeded() : failed(run, stop);
}

} // namespace sealkeep
