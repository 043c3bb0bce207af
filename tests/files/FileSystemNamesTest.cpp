// The names file systems refuse and the words the user reads about them: which characters FAT
// cannot hold, which names are worth trying before a recording is written, and the try itself,
// which leaves nothing behind.
#include "files/FileSystemNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel::files {
namespace {

namespace fs = std::filesystem;

TEST(FileSystemNamesTest, TheCharactersFatRefusesAreNamedOnceEachInTheWordsTheUserReads) {
    struct Case {
        std::string name;
        bool fatMayRefuse;
        std::string message;  // what follows "cannot write <folder>/<name>: "
    };
    const std::string refused = "the file system does not allow this name";
    const std::vector<Case> cases = {
        {"front door 2024-05-01.mp4", false, refused},
        {"12:00.mp4", true, refused + " (':' is not allowed on it)"},
        // Each character once, in the order they come, the last joined by "and".
        {"a:b*c:d?.mp4", true, refused + " (':', '*' and '?' are not allowed on it)"},
        {"\"<>|\\.mp4", true, refused + " ('\"', '<', '>', '|' and '\\' are not allowed on it)"},
        // Control characters are named together, after the rest, and take "are" alone.
        {"tab\there.mp4", true, refused + " (control characters are not allowed on it)"},
        {"a\x01:b\x1f.mp4", true, refused + " (':' and control characters are not allowed on it)"},
        // Bytes FAT holds only in its mount's encoding: worth a try, but nothing to name.
        {"caf\xc3\xa9.mp4", true, refused},
        {"del\x7f.mp4", true, refused},
        {"\xff.mp4", true, refused},
        {"~$%&'()+,;=@[]^`{}.mp4", false, refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FatMayRefuse(c.name), c.fatMayRefuse) << c.name;
        const Status status = NameNotAllowed("/media/card/" + c.name, EINVAL);
        EXPECT_EQ(status.Code(), StatusCode::NameNotAllowed) << c.name;
        EXPECT_EQ(status.ErrorNumber(), EINVAL) << c.name;
        EXPECT_EQ(status.Message(), "cannot write /media/card/" + c.name + ": " + c.message) << c.name;
    }
    // Only the name is read: a folder's colon is no part of it.
    EXPECT_EQ(NameNotAllowed("/media/12:00/out.mp4", EPERM).Message(), "cannot write /media/12:00/out.mp4: " + refused);
}

TEST(FileSystemNamesTest, OnlyTheErrorsOfARefusedNameCountAsOne) {
    for (const int error : {EINVAL, EPERM, EILSEQ}) EXPECT_TRUE(RefusesName(error)) << error;
    for (const int error : {0, EEXIST, ENOENT, EACCES, ENOSPC, ENAMETOOLONG, EIO}) {
        EXPECT_FALSE(RefusesName(error)) << error;
    }
}

// Where the folder takes every name (the test's own file system), the try says so and leaves the
// folder as it was: no file of the name made, an earlier file of it untouched.
TEST(FileSystemNamesTest, TryingTheTargetsNameLeavesTheFolderAsItWas) {
    const testing::TempDir dir;
    const std::vector<uint8_t> earlier = {'k', 'e', 'e', 'p'};
    testing::WriteFileBytes(dir / "09:30.mp4", earlier);
    for (const std::string name : {"12:00.mp4", "plain.mp4", "caf\xc3\xa9.mp4", "09:30.mp4"}) {
        const Status tried = FolderTakesName(dir / name);
        EXPECT_TRUE(tried.Ok()) << name << ": " << tried.Message();
    }
    EXPECT_EQ(testing::Tree(dir.Path()), std::set<std::string>{"09:30.mp4"});
    EXPECT_EQ(testing::ReadFileBytes(dir / "09:30.mp4"), earlier);
    // A name whose folder is not there is for the rename to meet, not the try.
    EXPECT_TRUE(FolderTakesName(dir / "missing/12:00.mp4").Ok());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace vardel::files
