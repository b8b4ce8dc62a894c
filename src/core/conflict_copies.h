// The copies a sync tool leaves beside the password file when two machines changed it at once, found by
// the names those tools give them, and set aside under a new name once they have been merged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sealkeep {

// Whether `candidate` is the name of a conflict copy of the file named `file_name`; both are names within
// one folder, without a path. For "STEM.EXT" (a name without a dot: "NAME", and the copy has no EXT):
//   STEM.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT      (DEVICE: 7 of A-Z and 0-9)
//   STEM (conflicted copy YYYY-MM-DD HHMMSS).EXT
//   STEM (WHO's conflicted copy YYYY-MM-DD).EXT        (WHO: any text without parentheses or slashes)
//   STEM (WHO's conflicted copy YYYY-MM-DD) (N).EXT    (N: a counter of digits)
// The sync-conflict shape takes the extension after the last dot even of a hidden name (".pw" has the
// empty STEM and EXT "pw"); the others see a hidden name as one without extension. The match is exact
// and case-sensitive, and names of the tools' temporary files (".syncthing.*", "~*") never match.
bool is_conflict_copy_name(std::string_view file_name, std::string_view candidate);

// The regular files in the folder of `path` (not in its subfolders) whose names are conflict copies of
// its name, as paths in that folder, sorted by name. A symbolic link `path` is looked at in the folder
// of the file it points at, which is where a sync tool puts its copies. A copy already set aside no
// longer has a copy's name. An unreadable folder has no copies.
std::vector<std::string> find_conflict_copies(const std::string& path);

// Renames the copy to its name plus ".merged", or ".merged.2", ".merged.3", … when that is taken: it is
// never deleted and never replaces another file, even one created at the same moment. False, with
// `error` (may be null) set to one line, when the copy could not be renamed.
bool set_copy_aside(const std::string& copy_path, std::string* error);

} // namespace sealkeep
