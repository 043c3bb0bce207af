// The file an output is written under until it is put in place: the two kinds (unnamed, named
// and locked), what the folder shows of each along the way, and content written every way the
// writer writes it, read back whole with the mark standing in for the head until the end.
#include "files/TemporaryFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "files/TemporaryFileRegistry.h"
#include "files/TemporaryFiles.h"
#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel::files {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const Bytes kMark(kTemporaryMark, kTemporaryMark + kTemporaryMarkSize);

Bytes Counting(size_t size, uint8_t first) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Status Append(TemporaryFile& file, const Bytes& bytes) {
    iovec piece = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return file.Put({&piece, 1});
}

// Whether another writer could take the file's lock now (it cannot while this one writes it).
bool Lockable(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = HoldWriterLock(fd).Ok();
    close(fd);
    return locked;
}

class TemporaryFileTest : public ::testing::Test {
protected:
    std::string Target() const { return m_dir / "out.mp4"; }
    std::set<std::string> Names() const { return testing::Tree(m_dir.Path()); }
    testing::TempDir m_dir;
};

TEST_F(TemporaryFileTest, ANamedFileIsAMarkedLockedTemporaryUntilRenamedOverTheTarget) {
    TemporaryFile file;
    ASSERT_TRUE(file.OpenNamed(m_dir.Path(), Target()).Ok());
    ASSERT_TRUE(file.WriteMark().Ok());
    const std::string path = file.Path();
    ASSERT_EQ(fs::path(path).parent_path(), m_dir.Path());
    EXPECT_EQ(Names(), std::set<std::string>{fs::path(path).filename()});
    const Bytes content = Counting(100, 'A');
    ASSERT_TRUE(Append(file, content).Ok());
    // What another process sees: the mark, the rest of the content, a lock it cannot take; and
    // so the clean-up of killed writers' temporaries leaves it.
    Bytes seen = kMark;
    seen.insert(seen.end(), content.begin() + kTemporaryMarkSize, content.end());
    EXPECT_EQ(testing::ReadFileBytes(path), seen);
    EXPECT_FALSE(Lockable(path));
    RemoveStaleTemporaries(m_dir.Path());
    EXPECT_TRUE(fs::exists(path));

    ASSERT_TRUE(file.PutHeadInPlace(content.size()).Ok());
    ASSERT_TRUE(file.RenameOverTarget(false).Ok());
    file.Close(false);
    EXPECT_EQ(Names(), std::set<std::string>{"out.mp4"});
    EXPECT_EQ(testing::ReadFileBytes(Target()), content);
}

TEST_F(TemporaryFileTest, AnUnnamedFileShowsNothingUntilItIsNamed) {
    TemporaryFile file;
    if (!file.OpenUnnamed(m_dir.Path(), Target())) GTEST_SKIP() << "the test folder's file system has no unnamed files";
    ASSERT_TRUE(file.WriteMark().Ok());
    ASSERT_TRUE(Append(file, Counting(40, 'a')).Ok());
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(file.Path().empty());
    ASSERT_TRUE(file.Name().Ok());
    EXPECT_EQ(fs::path(file.Path()).parent_path(), m_dir.Path());
    EXPECT_EQ(Names(), std::set<std::string>{fs::path(file.Path()).filename()});
    file.Close(true);
    EXPECT_TRUE(Names().empty()) << "a closed temporary leaves nothing";
}

// Either kind, given up or dropped with its owner, leaves the folder as it was.
TEST_F(TemporaryFileTest, AFileNeverPutInPlaceLeavesNothing) {
    for (const bool named : {true, false}) {
        {
            TemporaryFile file;
            if (named) {
                ASSERT_TRUE(file.OpenNamed(m_dir.Path(), Target()).Ok());
            } else if (!file.OpenUnnamed(m_dir.Path(), Target())) {
                continue;
            }
            ASSERT_TRUE(file.WriteMark().Ok());
            ASSERT_TRUE(Append(file, Counting(30, 'x')).Ok());
            if (!named) {
                ASSERT_TRUE(file.Name().Ok());
            }
            TemporaryFile owner = std::move(file);
            EXPECT_EQ(Names().size(), 1U) << named;
        }
        EXPECT_TRUE(Names().empty()) << named;
    }
}

// The signal clean-up removes the temporaries that are named right now, and none that were
// closed: run in a child, as it leaves its process unable to create more.
TEST_F(TemporaryFileTest, TheSignalCleanUpRemovesTheNamedTemporariesOpenNow) {
    TemporaryFile writing;
    TemporaryFile put;
    ASSERT_TRUE(writing.OpenNamed(m_dir.Path(), Target()).Ok());
    ASSERT_TRUE(put.OpenNamed(m_dir.Path(), m_dir / "put.mp4").Ok());
    ASSERT_TRUE(put.RenameOverTarget(false).Ok());
    put.Close(false);
    testing::WriteFileBytes(m_dir / ".vardel-1-1.tmp", kMark);  // not ours: never registered
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TemporaryFileRegistry::RemoveAllFromSignalHandler();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(Names(), (std::set<std::string>{".vardel-1-1.tmp", "put.mp4"}));
}

// Content written every way the writer writes it, from the first bytes on or only past the
// head, reads back as written (copies between files too) and is the file's once its head is in
// place.
TEST_F(TemporaryFileTest, ContentWrittenEveryWayIsTheFilesOnceTheHeadIsInPlace) {
    struct Step {
        enum Kind { Append, Patch, Skip, Cut, CopyFromSource } kind;
        uint64_t offset;
        size_t size;
    };
    struct Case {
        std::string what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"appended in pieces across the head", {{Step::Append, 0, 5}, {Step::Append, 0, 30}, {Step::Append, 0, 1}}},
        {"patched in and past the head",
         {{Step::Append, 0, 40}, {Step::Patch, 3, 2}, {Step::Patch, 14, 6}, {Step::Patch, 30, 4}}},
        {"skipped from the start, then written", {{Step::Skip, 0, 10}, {Step::Append, 0, 20}}},
        {"cut into the head, then grown", {{Step::Append, 0, 30}, {Step::Cut, 4, 0}, {Step::Append, 0, 20}}},
        {"cut past the head, then grown", {{Step::Append, 0, 30}, {Step::Cut, 20, 0}, {Step::Append, 0, 20}}},
        {"shorter than the mark", {{Step::Append, 0, 3}}},
        {"nothing at all", {}},
        // Copies read the source's head from memory, and the kernel copies what lies past both.
        {"a copy of the source's head to the start", {{Step::CopyFromSource, 0, 50}}},
        {"a copy from past the source's head to the start", {{Step::CopyFromSource, 20, 50}}},
        {"a copy past both heads", {{Step::Append, 0, 40}, {Step::CopyFromSource, 20, 60}, {Step::Append, 0, 3}}},
        {"a copy of the source's head past ours", {{Step::Append, 0, 40}, {Step::CopyFromSource, 2, 60}}},
    };
    // A source with a head kept aside, as a finished MP4 whose index is moved in front.
    const Bytes sourceContent = Counting(200, 100);
    TemporaryFile source;
    ASSERT_TRUE(source.OpenNamed(m_dir.Path(), m_dir / "source.mp4").Ok());
    ASSERT_TRUE(source.WriteMark().Ok());
    ASSERT_TRUE(Append(source, sourceContent).Ok());
    uint8_t next = 0;
    for (const Case& c : cases) {
        for (const bool named : {true, false}) {
            TemporaryFile file;
            if (named) {
                ASSERT_TRUE(file.OpenNamed(m_dir.Path(), Target()).Ok());
            } else if (!file.OpenUnnamed(m_dir.Path(), Target())) {
                continue;
            }
            ASSERT_TRUE(file.WriteMark().Ok());
            Bytes expected;
            for (const Step& step : c.steps) {
                const Bytes bytes = Counting(step.size, next);
                next = static_cast<uint8_t>(next + step.size);
                switch (step.kind) {
                    case Step::Append:
                        ASSERT_TRUE(Append(file, bytes).Ok()) << c.what;
                        expected.insert(expected.end(), bytes.begin(), bytes.end());
                        break;
                    case Step::Patch:
                        ASSERT_TRUE(file.WriteAt(step.offset, bytes.data(), bytes.size()).Ok()) << c.what;
                        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(step.offset));
                        break;
                    case Step::Skip:
                        ASSERT_TRUE(file.Skip(step.size).Ok()) << c.what;
                        expected.resize(expected.size() + step.size, 0);
                        break;
                    case Step::Cut:
                        ASSERT_TRUE(file.Truncate(step.offset).Ok()) << c.what;
                        expected.resize(step.offset);
                        break;
                    case Step::CopyFromSource:
                        ASSERT_TRUE(file.AppendFrom(source, step.offset, step.size).Ok()) << c.what;
                        expected.insert(expected.end(), sourceContent.begin() + static_cast<ptrdiff_t>(step.offset),
                                        sourceContent.begin() + static_cast<ptrdiff_t>(step.offset + step.size));
                        break;
                }
            }
            ASSERT_TRUE(file.PutHeadInPlace(expected.size()).Ok()) << c.what;
            if (!named) {
                ASSERT_TRUE(file.Name().Ok()) << c.what;
            }
            ASSERT_TRUE(file.RenameOverTarget(false).Ok()) << c.what;
            file.Close(false);
            EXPECT_EQ(testing::ReadFileBytes(Target()), expected) << c.what << (named ? ", named" : ", unnamed");
        }
    }
}

}  // namespace
}  // namespace vardel::files
