// The atomic save: check, new file, gpg, fsync, the save lock, staged backup, check again, backup in
// place, rename, folder fsync. Every step before the rename leaves the old file and its backup as they
// were; a failed step removes the new file. Files of a save in progress are held under a shared flock, so that another
// saver's clean-up can tell them from what a killed saver left.
#include "core/file_save.h"

#include "core/child_process.h"
#include "core/file_digest.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace sealkeep {

namespace {

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is followed: the file it points at is the one to replace, the link stays.
std::string real_target(const std::string& path)
{
    char resolved[PATH_MAX];
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

bool sync_folder(const std::string& folder)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.open() && fsync(fd.get()) == 0;
}

constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int UNIQUE_LETTERS = 6;
constexpr const char* OUR_TAGS[] = {"new-", "backup-"};

// A name in the folder that nothing has: ".NAME.<tag>XXXXXX". Hidden, and beside the file, so that a
// rename can replace it in one step.
std::string unused_name(const std::string& folder, const std::string& name, const char* tag)
{
    std::random_device random;
    for (;;) {
        std::string candidate = folder + "/." + name + "." + tag;
        for (int i = 0; i < UNIQUE_LETTERS; ++i)
            candidate += LETTERS[random() % (sizeof LETTERS - 1)];
        struct stat info;
        if (lstat(candidate.c_str(), &info) != 0 && errno == ENOENT)
            return candidate;
    }
}

// Whether `entry` is a name unused_name() gives for this file: ".NAME.<tag>" and six of its letters.
bool is_our_left_over(std::string_view entry, const std::string& name)
{
    for (const std::string_view tag : OUR_TAGS) {
        const std::string prefix = "." + name + "." + std::string(tag);
        if (entry.size() != prefix.size() + UNIQUE_LETTERS || !entry.starts_with(prefix))
            continue;
        const std::string_view unique = entry.substr(prefix.size());
        if (unique.find_first_not_of(std::string_view(LETTERS, sizeof LETTERS - 1)) == std::string_view::npos)
            return true;
    }
    return false;
}

// Removes the left-over `entry` (as `seen` by its clean-up) unless a live save holds it. The exclusive lock
// is kept until the name is gone: a save that created the file a moment ago waits for its own lock until
// then, and finds that its name no longer leads to its file (see create_held_file). Let go before the
// unlink, the lock would let that save take the file for its own just before it goes.
void remove_unless_held(int dir_fd, const char* entry, const struct stat& seen)
{
    Fd fd(openat(dir_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!fd.open() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.get(), &opened) != 0 ||
        opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
        return; // held, gone, or another file by now: left alone
    unlinkat(dir_fd, entry, 0);
}

// A saver killed before its rename leaves its new file (or staged backup) beside the intact one. What this
// save finds of those, older than itself, the user's own regular files, and held by no live save, goes;
// nothing else in the folder is touched. A left-over that cannot be removed is left silently: it harms
// nothing but space.
void remove_left_overs(const std::string& folder, const std::string& name, const timespec& save_start)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int dir_fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!is_our_left_over(entry->d_name, name))
            continue;
        struct stat info;
        if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid())
            continue;
        const bool older = info.st_mtim.tv_sec < save_start.tv_sec ||
                           (info.st_mtim.tv_sec == save_start.tv_sec && info.st_mtim.tv_nsec < save_start.tv_nsec);
        if (older)
            remove_unless_held(dir_fd, entry->d_name, info);
    }
    closedir(dir);
}

// A new file under an unused name, created and locked as a live save's own. A clean-up that found it
// between its creation and the lock may have removed it: then the name no longer leads to it, and
// another name is tried.
Fd create_held_file(const std::string& folder, const std::string& name, const char* tag, std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = unused_name(folder, name, tag);
        Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.open()) {
            if (errno == EEXIST)
                continue;
            path.clear();
            return fd;
        }
        struct stat opened;
        struct stat named;
        if (flock(fd.get(), LOCK_SH) == 0 && fstat(fd.get(), &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            return fd;
    }
    path.clear();
    errno = EAGAIN;
    return Fd();
}

bool same_file(int fd, const std::string& path)
{
    struct stat opened;
    struct stat named;
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool copy_bytes(int in, int out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// The old version staged for "FILE~" under a name of its own, held as a live save's: a second name for
// the old file when the file system has hard links and the file is to be replaced, else a synced copy
// (a file that is written in place must keep its old bytes elsewhere). The staged backup replaces
// "FILE~" only once the save is sure to be written.
struct StagedBackup {
    std::string path;
    Fd fd;
    ~StagedBackup()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};

bool stage_backup(const std::string& target, const std::string& folder, const std::string& name, bool copy,
                  StagedBackup& staged, std::string& error)
{
    if (!copy) {
        staged.path = unused_name(folder, name, "backup-");
        if (link(target.c_str(), staged.path.c_str()) == 0) {
            staged.fd.reset(::open(staged.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (staged.fd.open() && flock(staged.fd.get(), LOCK_SH) == 0)
                return true;
            error = errno_text("backup", errno);
            return false;
        }
        const int link_error = errno;
        staged.path.clear();
        if (link_error != EPERM && link_error != EXDEV && link_error != ENOTSUP && link_error != EMLINK) {
            error = errno_text("backup", link_error);
            return false;
        }
    }
    Fd in(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.open()) {
        error = errno_text("backup", errno);
        return false;
    }
    staged.fd = create_held_file(folder, name, "backup-", staged.path);
    if (!staged.fd.open()) {
        error = errno_text("backup", errno);
        return false;
    }
    struct stat info;
    if (fstat(in.get(), &info) == 0)
        fchmod(staged.fd.get(), info.st_mode & 07777);
    if (!copy_bytes(in.get(), staged.fd.get()) || fsync(staged.fd.get()) != 0) {
        error = errno_text("backup", errno);
        return false;
    }
    return true;
}

// Writes the new file's bytes into the old file itself, for a file with more names than this one (hard
// links): every name sees the new version. Space is reserved first, so that a full disk stops the write
// before the first byte; should the write fail all the same, the old bytes are put back from the backup.
bool write_in_place(const std::string& target, int new_fd, int backup_fd, std::string& error)
{
    Fd out(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    struct stat info;
    if (!out.open() || fstat(new_fd, &info) != 0) {
        error = errno_text("write in place", errno);
        return false;
    }
    const int reserved = posix_fallocate(out.get(), 0, info.st_size);
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        error = errno_text("write in place", reserved);
        return false;
    }
    if (lseek(new_fd, 0, SEEK_SET) == 0 && copy_bytes(new_fd, out.get()) && ftruncate(out.get(), info.st_size) == 0 &&
        fsync(out.get()) == 0)
        return true;
    error = errno_text("write in place", errno);
    if (lseek(backup_fd, 0, SEEK_SET) == 0 && lseek(out.get(), 0, SEEK_SET) == 0 && fstat(backup_fd, &info) == 0 &&
        copy_bytes(backup_fd, out.get()) && ftruncate(out.get(), info.st_size) == 0 && fsync(out.get()) == 0)
        return false;
    error += "; the version before is in " + name_of(target) + "~";
    return false;
}

SaveResult fail(SaveOutcome outcome, std::string reason)
{
    SaveResult result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

// How long a save waits for another's to end before it gives up, writing nothing. The lock is held
// from a check to a rename, which takes a moment; a wait this long means a holder stuck on a dead
// network file system or some other program locking the folder, and the user had better hear of it.
constexpr std::chrono::seconds SAVE_LOCK_PATIENCE{30};
constexpr std::chrono::milliseconds SAVE_LOCK_POLL{2};

// What a network file system without flock on folders gets instead: an empty file beside the real
// file, readable and writable by whoever may write that file. It stays: a lock file removed after use
// lets a saver that opened it before the removal and one that creates a new one both hold "the" lock.
Fd open_lock_file(const std::string& folder, const std::string& name, mode_t mode)
{
    const std::string path = folder + "/." + name + ".lock";
    constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | FLAGS, mode & 0666));
    if (!fd.open())
        fd.reset(::open(path.c_str(), O_RDONLY | FLAGS)); // someone else's: a local flock needs no write
    struct stat info;
    if (!fd.open() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Fd();
    return fd;
}

// Takes the lock every Sealkeep process holds on a file from its last check to its rename: an flock on
// the folder the real file lives in (a symbolic link's own folder may be another). It leaves no file
// behind, needs only the right to read the folder, and the kernel lets it go with a crashed holder's
// descriptors, so nothing stale can hold up a later save. Where the folder takes no flock (a network
// file system turns flock into byte-range locks, which need a file open for writing), a lock file
// beside the file, which savers on other machines see too; the save writes its new file into that
// folder anyway, so a folder we may not write has failed the save before this. Where neither can be had
// (a lock file someone made unusable), the save goes on unlocked, as saves did before there was a lock:
// the last check still refuses every change made before it, only a save landing in the instant between
// that check and the rename is missed, and refusing to save for want of a lock would cost the user more.
// False, with `result` filled, when the save was cancelled or waited too long.
bool take_save_lock(const std::string& folder, const std::string& name, mode_t mode, const GpgEncryption& encryption,
                    Fd& lock, SaveResult& result)
{
    const auto deadline = std::chrono::steady_clock::now() + SAVE_LOCK_PATIENCE;
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool lock_file = !fd.open();
    for (;;) {
        if (lock_file && !fd.open()) {
            fd = open_lock_file(folder, name, mode);
            if (!fd.open())
                return true;
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            lock = std::move(fd);
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            if (lock_file)
                return true;
            lock_file = true;
            fd.reset();
            continue;
        }
        // Polled rather than blocked on, so that a Stop is honoured while another save holds the lock.
        if (encryption.cancelled()) {
            result = fail(SaveOutcome::Cancelled, {});
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result = fail(SaveOutcome::Failed, "another save of this file did not end");
            return false;
        }
        const timespec pause{0, std::chrono::nanoseconds(SAVE_LOCK_POLL).count()};
        nanosleep(&pause, nullptr);
    }
}

// Whether the file on disk is still what was loaded; fills a result when it is not.
bool still_as_loaded(const SaveRequest& request, const std::string& target, SaveResult& result)
{
    if (!request.check_digest)
        return true;
    std::string error;
    const std::optional<std::string> digest = file_digest(target, &error);
    if (request.expected_digest.empty()) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0 && errno == ENOENT)
            return true;
        result = fail(SaveOutcome::ChangedOnDisk, "the file exists already");
        return false;
    }
    if (!digest) {
        const bool removed = error == strerror(ENOENT);
        result = fail(removed ? SaveOutcome::ChangedOnDisk : SaveOutcome::Failed,
                      removed ? "the file was removed" : "cannot read the file: " + error);
        return false;
    }
    if (*digest != request.expected_digest) {
        result = fail(SaveOutcome::ChangedOnDisk, "the file was changed by someone else");
        return false;
    }
    return true;
}

} // namespace

SaveResult save_encrypted(GpgEncryption& encryption, const SaveRequest& request, std::string_view plaintext)
{
    const auto stage = [&](SaveStage point) {
        if (request.on_stage)
            request.on_stage(point);
    };
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
    const std::string target = real_target(request.path);
    const std::string folder = folder_of(target);
    const std::string name = name_of(target);
    SaveResult result;
    if (!still_as_loaded(request, target, result))
        return result;
    stage(SaveStage::Checked);
    remove_left_overs(folder, name, start);

    // The new file gets the old one's mode (and owner, where that is allowed), or 0600. A file with other
    // names besides this one (hard links) is written in place, so that every name keeps seeing it.
    struct stat old_info;
    const bool old_exists = stat(target.c_str(), &old_info) == 0;
    const mode_t mode = old_exists ? (old_info.st_mode & 07777) : 0600;
    const bool in_place = old_exists && S_ISREG(old_info.st_mode) && old_info.st_nlink > 1;

    std::string temp_path;
    Fd temp = create_held_file(folder, name, "new-", temp_path);
    if (!temp.open())
        return fail(SaveOutcome::Failed, errno_text(("cannot create a file in " + folder).c_str(), errno));
    // Whatever goes wrong from here on, the new file goes and the old one stays.
    struct TempRemover {
        std::string& path;
        ~TempRemover()
        {
            if (!path.empty())
                unlink(path.c_str());
        }
    } temp_remover{temp_path};
    if (fchmod(temp.get(), mode) != 0)
        return fail(SaveOutcome::Failed, errno_text("chmod", errno));
    if (old_exists && (old_info.st_uid != geteuid() || old_info.st_gid != getegid()))
        (void)!fchown(temp.get(), old_info.st_uid, old_info.st_gid);
    stage(SaveStage::TempCreated);

    const EncryptVerdict verdict = encryption.run(request.encrypt, plaintext, temp.get());
    switch (verdict.outcome) {
    case EncryptOutcome::Encrypted:
        break;
    case EncryptOutcome::RecipientUnusable:
        result = fail(SaveOutcome::RecipientUnusable, verdict.reason);
        result.recipient = verdict.recipient;
        return result;
    case EncryptOutcome::Cancelled:
        return fail(SaveOutcome::Cancelled, {});
    case EncryptOutcome::Failed:
        return fail(SaveOutcome::Failed, verdict.reason);
    }
    stage(SaveStage::Encrypted);

    if (fsync(temp.get()) != 0)
        return fail(SaveOutcome::Failed, errno_text("sync", errno));
    // What was written, read back: the digest the next save checks against, and a last sight of a
    // file that came out empty.
    std::string digest_error;
    const std::optional<std::string> digest = file_digest(temp_path, &digest_error);
    struct stat temp_info;
    if (!digest || fstat(temp.get(), &temp_info) != 0 || temp_info.st_size == 0)
        return fail(SaveOutcome::Failed,
                    digest ? std::string("gpg wrote nothing") : "cannot read back: " + digest_error);
    // A network file system reports a failed write back at the close; the lock stays on the second
    // descriptor of the same open file until the new file is renamed.
    Fd held(dup(temp.get()));
    if (!held.open() || close(temp.release()) != 0)
        return fail(SaveOutcome::Failed, errno_text("close", errno));
    stage(SaveStage::Synced);

    // From here to the rename no other Sealkeep save of this file runs: the last check below sees every
    // save that ended before it, and none can land between it and the rename. When one got there first,
    // this save is refused, and the window merges with it before it saves again.
    Fd save_lock;
    if (!take_save_lock(folder, name, mode, encryption, save_lock, result))
        return result;
    stage(SaveStage::Locked);

    // The backup is staged, then the file is checked once more (gpg may have taken a while, and a change
    // made meanwhile is not written over): only a save sure to be written replaces "FILE~". A linked
    // backup must be the very file checked, so that "FILE~" is the version loaded.
    StagedBackup backup;
    if (old_exists) {
        std::string error;
        if (!stage_backup(target, folder, name, in_place, backup, error))
            return fail(SaveOutcome::Failed, error);
    }
    if (!still_as_loaded(request, target, result))
        return result;
    if (old_exists && request.check_digest &&
        (in_place ? !request.expected_digest.empty() && file_digest(backup.path) != request.expected_digest
                  : !same_file(backup.fd.get(), target)))
        return fail(SaveOutcome::ChangedOnDisk, "the file was changed by someone else");
    if (encryption.cancelled())
        return fail(SaveOutcome::Cancelled, {});
    if (old_exists) {
        if (rename(backup.path.c_str(), (target + "~").c_str()) != 0)
            return fail(SaveOutcome::Failed, errno_text("backup", errno));
        backup.path.clear();
    }
    stage(SaveStage::BackupMade);

    if (in_place) {
        std::string error;
        if (!write_in_place(target, held.get(), backup.fd.get(), error))
            return fail(SaveOutcome::Failed, error);
    } else {
        if (rename(temp_path.c_str(), target.c_str()) != 0)
            return fail(SaveOutcome::Failed, errno_text("rename", errno));
        temp_path.clear();
    }
    // The next saver's check sees the new file from now on; the folder's sync need not keep it waiting.
    save_lock.reset();
    stage(SaveStage::Renamed);

    result.outcome = SaveOutcome::Saved;
    result.digest = *digest;
    // The rename stands, but a crash before the folder reaches the disk could still bring the old name
    // back: say so rather than claim a safe save.
    if (!sync_folder(folder))
        result.reason = errno_text("the folder could not be synced", errno);
    stage(SaveStage::Done);
    return result;
}

} // namespace sealkeep
