// Conflict copies: the name shapes of the sync tools, the walk over the file's own folder, and the
// rename that sets a merged copy aside without ever replacing a file.
#include "core/conflict_copies.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sealkeep {

namespace {

struct NameParts {
    std::string_view stem;
    std::string_view suffix; // the dot and the extension, or empty
};

// Syncthing takes the extension after the last dot wherever it is; the others leave a hidden name
// whole, as a name without extension.
NameParts split_extension(std::string_view name, bool leading_dot_starts_extension)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (dot == 0 && !leading_dot_starts_extension))
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The part of `candidate` between the stem and the suffix, if it begins and ends with them.
bool middle_of(std::string_view candidate, const NameParts& parts, std::string_view& middle)
{
    if (candidate.size() < parts.stem.size() + parts.suffix.size() || !candidate.starts_with(parts.stem) ||
        !candidate.ends_with(parts.suffix))
        return false;
    middle = candidate.substr(parts.stem.size(), candidate.size() - parts.stem.size() - parts.suffix.size());
    return true;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// `count` digits at `at`, with their value.
bool digits_at(std::string_view text, std::size_t at, std::size_t count, int* value = nullptr)
{
    if (at + count > text.size())
        return false;
    int number = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i]))
            return false;
        number = number * 10 + (text[i] - '0');
    }
    if (value)
        *value = number;
    return true;
}

// Eight digits of a date at `at`, with `separator` between year, month and day ("" for none).
bool date_at(std::string_view text, std::size_t at, std::string_view separator)
{
    const std::size_t sep = separator.size();
    int month = 0, day = 0;
    return digits_at(text, at, 4) && text.substr(at + 4, sep) == separator &&
           digits_at(text, at + 4 + sep, 2, &month) && text.substr(at + 6 + sep, sep) == separator &&
           digits_at(text, at + 6 + 2 * sep, 2, &day) && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool time_at(std::string_view text, std::size_t at)
{
    int hour = 0, minute = 0, second = 0;
    return digits_at(text, at, 2, &hour) && digits_at(text, at + 2, 2, &minute) &&
           digits_at(text, at + 4, 2, &second) && hour < 24 && minute < 60 && second <= 60;
}

// ".sync-conflict-YYYYMMDD-HHMMSS-DEVICE"
bool is_sync_conflict_marker(std::string_view middle)
{
    constexpr std::string_view lead = ".sync-conflict-";
    constexpr std::size_t device_length = 7;
    const std::size_t date = lead.size(), time = date + 9, device = time + 7;
    if (middle.size() != device + device_length || !middle.starts_with(lead) || !date_at(middle, date, "") ||
        middle[date + 8] != '-' || !time_at(middle, time) || middle[time + 6] != '-')
        return false;
    return std::all_of(middle.begin() + device, middle.end(),
                       [](char c) { return is_digit(c) || (c >= 'A' && c <= 'Z'); });
}

// "conflicted copy YYYY-MM-DD HHMMSS"
bool is_nextcloud_inner(std::string_view inner)
{
    constexpr std::string_view lead = "conflicted copy ";
    const std::size_t date = lead.size(), time = date + 11;
    return inner.size() == time + 6 && inner.starts_with(lead) && date_at(inner, date, "-") &&
           inner[date + 10] == ' ' && time_at(inner, time);
}

// "WHO's conflicted copy YYYY-MM-DD"
bool is_dropbox_inner(std::string_view inner)
{
    constexpr std::string_view tail = "'s conflicted copy ";
    constexpr std::size_t date_length = 10;
    if (inner.size() <= tail.size() + date_length)
        return false;
    const std::size_t date = inner.size() - date_length;
    const std::string_view who = inner.substr(0, date - tail.size());
    return inner.substr(who.size(), tail.size()) == tail && date_at(inner, date, "-") &&
           who.find_first_of("()/") == std::string_view::npos;
}

// " (INNER)" or, for Dropbox's second copy of a day, " (INNER) (N)".
bool is_parenthesised_marker(std::string_view middle)
{
    if (!middle.starts_with(" (") || !middle.ends_with(')'))
        return false;
    const std::string_view inner = middle.substr(2, middle.size() - 3);
    if (is_nextcloud_inner(inner) || is_dropbox_inner(inner))
        return true;
    const std::size_t counter = middle.rfind(" (");
    if (counter == 0 || counter == std::string_view::npos || middle[counter - 1] != ')')
        return false;
    const std::string_view number = middle.substr(counter + 2, middle.size() - counter - 3);
    return !number.empty() && std::all_of(number.begin(), number.end(), is_digit) &&
           is_dropbox_inner(middle.substr(2, counter - 3));
}

std::string errno_line(const std::string& copy_path, int error)
{
    return copy_path + " could not be set aside: " + strerror(error);
}

// Renames `from` to `to` unless `to` exists; 0 or the errno. Where the filesystem has no
// RENAME_NOREPLACE (some network and FUSE filesystems), a hard link claims the new name just as
// atomically, and the old name goes after.
int rename_without_replacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (unlink(from.c_str()) != 0) {
        const int error = errno;
        // Both names lead to the same file: dropping the one just made leaves things as they were.
        unlink(to.c_str());
        return error;
    }
    return 0;
}

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

} // namespace

bool is_conflict_copy_name(std::string_view file_name, std::string_view candidate)
{
    if (file_name.empty() || file_name.find('/') != std::string_view::npos ||
        candidate.find('/') != std::string_view::npos)
        return false;
    // The tools' files in the making: whatever follows, they are not a finished copy.
    if (candidate.starts_with('~') || candidate.starts_with(".syncthing."))
        return false;
    std::string_view middle;
    if (middle_of(candidate, split_extension(file_name, true), middle) && is_sync_conflict_marker(middle))
        return true;
    return middle_of(candidate, split_extension(file_name, false), middle) && is_parenthesised_marker(middle);
}

std::vector<std::string> find_conflict_copies(const std::string& path)
{
    std::string real = path;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved))
            real = resolved;
    }
    const std::size_t slash = real.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : real.substr(0, slash + 1);
    const std::string name = real.substr(prefix.size());

    std::vector<std::string> copies;
    const std::unique_ptr<DIR, FolderCloser> folder(opendir(prefix.empty() ? "." : prefix.c_str()));
    // No folder to read, no copies to offer: the file itself is what there is to work with.
    if (!folder)
        return copies;
    while (const dirent* entry = readdir(folder.get())) {
        if (!is_conflict_copy_name(name, entry->d_name))
            continue;
        // Not followed: a link or folder under a copy's name is nothing the tool wrote.
        if (fstatat(dirfd(folder.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            copies.push_back(prefix + entry->d_name);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

bool set_copy_aside(const std::string& copy_path, std::string* error)
{
    constexpr int last_number = 999;
    for (int number = 1; number <= last_number; ++number) {
        const std::string target = copy_path + ".merged" + (number == 1 ? "" : "." + std::to_string(number));
        const int failed = rename_without_replacing(copy_path, target);
        if (failed == 0)
            return true;
        if (failed != EEXIST) {
            if (error)
                *error = errno_line(copy_path, failed);
            return false;
        }
    }
    if (error)
        *error = copy_path + " could not be set aside: every name up to .merged." + std::to_string(last_number) +
                 " is taken";
    return false;
}

} // namespace sealkeep
