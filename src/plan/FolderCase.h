// Whether a folder's file system takes names that differ only in case for one file, as vfat and
// exfat (the file systems of memory cards and sticks) and case-folding ext4 folders do. There a
// recording `CAM.MP4` is its own MP4 file `CAM.mp4`, and `CH01.mp4` and `ch01.mp4` are one file
// before either exists: names must be compared the way the file system compares them.
#pragma once

#include <string>

namespace vardel {

// Asks the file system: its type where that settles it, a folder's case-folding flag, and
// otherwise one of the folder's entries looked up with the case of its letters changed. A folder
// that cannot tell (nothing in it to look up, on a file system of unknown kind) counts as
// ignoring case: at worst a name gets "-2" it did not need. False when the folder is not there.
[[nodiscard]] bool FolderIgnoresCase(const std::string& folder);

// `name` as a file system that ignores case compares it. Only ASCII letters are folded: vfat
// mounted with utf8 folds no others, and recorders name their files in ASCII.
[[nodiscard]] std::string FoldCase(std::string name);

}  // namespace vardel
