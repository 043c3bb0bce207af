// The rules by which file systems take or refuse the bytes of a name, and the words the user is
// told when one is refused. The FAT file systems of memory cards and sticks (vfat, exfat, and the
// FUSE drivers of them) refuse characters that others take, and only say so when a file of that
// name is made.
#pragma once

#include <string>
#include <vector>

#include "base/Status.h"

namespace vardel::files {

// Whether `errorNumber` is how a file system refuses the bytes of a name: vfat and exfat give
// EINVAL, FUSE drivers of them EPERM, file systems that hold names in one encoding EILSEQ.
bool RefusesName(int errorNumber);

// The characters of `name` that FAT long names cannot hold, as the user is told them, each once
// in the order they come: "':'", "'*'", ..., and "control characters" last for them all.
std::vector<std::string> CharactersFatRefuses(const std::string& name);

// Whether FAT may refuse `name`: it holds a character FAT long names cannot hold, or one beyond
// printable ASCII, which FAT holds only in the encoding its driver was mounted with (DEL and bytes
// that are no UTF-8 are refused by some).
bool FatMayRefuse(const std::string& name);

// The failure of writing `target`, whose name the file system refused with `errorNumber`, in the
// user's words: the characters FAT cannot hold are named where the name has any.
Status NameNotAllowed(const std::string& target, int errorNumber);

// Whether the folder of `target` takes its name, tried by making a file of that name and removing
// it again where the name is new and one FAT may refuse (any other is one such file systems
// take, and an existing one was taken). For file systems whose temporaries are named: renaming a
// finished file to a name refused would fail only once the whole recording was read, and some
// drivers lose a file they failed to rename (fusefat, which leaves its clusters to no file).
// Fails with NameNotAllowed when the name is refused, with Stopped when the program is ending.
Status FolderTakesName(const std::string& target);

}  // namespace vardel::files
