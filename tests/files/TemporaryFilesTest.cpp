// The temporaries' names, the writer's lock and the removal of what killed writers left: which
// files are taken for a stale temporary and which are left, and that a batch reads its folder once.
#include "files/TemporaryFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel::files {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a killed writer leaves: the mark, then whatever it had written.
const Bytes kMarked = [] {
    Bytes bytes = {0, 0, 0, 8, 'm', 'd', 'a', 't'};
    bytes.insert(bytes.begin(), std::begin(kTemporaryMark), std::end(kTemporaryMark));
    return bytes;
}();

// The names directly inside `folder`, links as links.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(TemporaryFilesTest, NamesAreHiddenOursAndShortWhateverTheSerial) {
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(TemporaryName(0), ".vardel-" + pid + "-0.tmp");
    EXPECT_EQ(TemporaryName(4711), ".vardel-" + pid + "-4711.tmp");
    EXPECT_NE(TemporaryName(1), TemporaryName(2));
    // The largest process id Linux gives has 7 digits: with the largest serial, 30 bytes.
    EXPECT_LE(TemporaryName(UINT_MAX).size() - pid.size() + 7, 30U);
}

// A name this process hands out is one the clean-up knows, once the file carries the mark and
// nobody writes it; anything that is not a plain file of that name is left, and so is whatever a
// link of that name leads to.
TEST(TemporaryFilesTest, OnlyUnheldMarkedFilesOfATemporarysNameAreStale) {
    const testing::TempDir dir;
    const testing::TempDir elsewhere;
    testing::WriteFileBytes(dir / TemporaryName(7), kMarked);
    testing::WriteFileBytes(dir / ".vardel-12-34.tmp.bak", kMarked);
    testing::WriteFileBytes(dir / "vardel-12-34.tmp", kMarked);
    testing::WriteFileBytes(dir / ".vardel-12-x.tmp", kMarked);
    testing::WriteFileBytes(elsewhere / "theirs", kMarked);
    fs::create_symlink(elsewhere / "theirs", dir / ".vardel-12-36.tmp");
    fs::create_directory(dir / ".vardel-12-37.tmp");
    testing::WriteFileBytes(dir / ".vardel-12-37.tmp/inside", kMarked);
    // A mark cut short is no mark.
    testing::WriteFileBytes(dir / ".vardel-12-38.tmp", Bytes(std::begin(kTemporaryMark), std::end(kTemporaryMark) - 1));
    RemoveStaleTemporaries(dir.Path());
    const std::set<std::string> left = {".vardel-12-34.tmp.bak", "vardel-12-34.tmp",  ".vardel-12-x.tmp",
                                        ".vardel-12-36.tmp",     ".vardel-12-37.tmp", ".vardel-12-38.tmp"};
    EXPECT_EQ(Names(dir.Path()), left);
    EXPECT_EQ(testing::ReadFileBytes(dir / ".vardel-12-37.tmp/inside"), kMarked);
    EXPECT_EQ(testing::ReadFileBytes(elsewhere / "theirs"), kMarked);
    RemoveStaleTemporaries(dir / "missing");  // a folder that is not there has nothing to remove
}

// The lock is the file's, not the process's: a second open of the file cannot take it while the
// first holds it (in this process too), and can once the holder closes, however the holder ends.
TEST(TemporaryFilesTest, TheWritersLockHoldsUntilItsFileIsClosed) {
    const testing::TempDir dir;
    const std::string path = dir / TemporaryName(1);
    testing::WriteFileBytes(path, kMarked);
    const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(HoldWriterLock(writer).Ok());
    const Status refused = HoldWriterLock(other);
    EXPECT_EQ(refused.ErrorNumber(), EAGAIN);
    EXPECT_EQ(refused.Message().rfind("cannot lock the file being written: ", 0), 0U) << refused.Message();
    RemoveStaleTemporaries(dir.Path());
    EXPECT_TRUE(fs::exists(path)) << "a held temporary is being written";
    close(writer);
    EXPECT_TRUE(HoldWriterLock(other).Ok());
    close(other);
    // A descriptor open only for reading cannot hold a writer's lock: the caller is told why.
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(HoldWriterLock(reader).ErrorNumber(), EBADF);
    close(reader);
    RemoveStaleTemporaries(dir.Path());
    EXPECT_FALSE(fs::exists(path)) << "nobody holds it any more";
}

// A batch of many recordings reads its output folder once, however the folder is named; another
// folder is read on its own.
TEST(TemporaryFilesTest, EachFolderIsClearedOncePerProcess) {
    const testing::TempDir dir;
    const testing::TempDir other;
    testing::WriteFileBytes(dir / ".vardel-1-1.tmp", kMarked);
    RemoveStaleTemporariesOnce(dir.Path());
    EXPECT_FALSE(fs::exists(dir / ".vardel-1-1.tmp"));
    // Left after the first reading: the later ones of the same folder do not see it.
    testing::WriteFileBytes(dir / ".vardel-1-2.tmp", kMarked);
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir.Path(), other / "link");
    for (const std::string& sameFolder : {dir.Path().string(), dir / ".", dir / "sub/..", other / "link"}) {
        RemoveStaleTemporariesOnce(sameFolder);
        EXPECT_TRUE(fs::exists(dir / ".vardel-1-2.tmp")) << sameFolder;
    }
    testing::WriteFileBytes(dir / "sub/.vardel-1-3.tmp", kMarked);
    RemoveStaleTemporariesOnce(dir / "sub");
    EXPECT_FALSE(fs::exists(dir / "sub/.vardel-1-3.tmp"));
    // A folder that cannot be resolved now is not taken as read: it is read once it is there.
    const std::string later = other / "later";
    RemoveStaleTemporariesOnce(later);
    fs::create_directory(later);
    testing::WriteFileBytes(later + "/.vardel-1-4.tmp", kMarked);
    RemoveStaleTemporariesOnce(later);
    EXPECT_FALSE(fs::exists(later + "/.vardel-1-4.tmp"));
}

}  // namespace
}  // namespace vardel::files
