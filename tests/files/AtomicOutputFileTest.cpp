// The output file that appears under its name only when complete: the mark its temporary carries,
// the temporaries of killed writers removed, and a finished file put in place later or dropped.
#include "files/AtomicOutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/TemporaryFiles.h"
#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel::files {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class AtomicOutputFileTest : public ::testing::Test {
protected:
    std::string Output() const { return m_dir / "out.mp4"; }
    testing::TempDir m_dir;
};

TEST_F(AtomicOutputFileTest, TemporaryFilesNoWriterHoldsAreRemovedOnTheNextRun) {
    // What a killed writer leaves: the mark, then whatever it had written.
    Bytes marked = {0, 0, 0, 8, 'm', 'd', 'a', 't'};
    marked.insert(marked.begin(), std::begin(kTemporaryMark), std::end(kTemporaryMark));
    const Bytes notes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'};
    struct Left {
        std::string name;
        Bytes bytes;
        bool removed;
    };
    const std::vector<Left> files = {
        // Left by killed writers: nobody holds them, whatever process ids their names show (a
        // running one too: it may be another process seen from another process id namespace).
        {".vardel-4194305-0.tmp", marked, true},
        {".vardel-" + std::to_string(getpid()) + "-99.tmp", marked, true},
        // Held by a live writer: an open file description lock on it, as any writer takes.
        {".vardel-1-7.tmp", marked, false},
        // The user's own: a name that merely matches, or the very form without the mark.
        {".vardel-notes.tmp", marked, false},
        {".vardel-12-34.tmp", notes, false},
        {".vardel-12-35.tmp", {}, false},
        {".vardel--.tmp", marked, false},
        {".notes.tmp", notes, false},
    };
    for (const Left& file : files) testing::WriteFileBytes(m_dir / file.name, file.bytes);
    const int writerFd = open((m_dir / ".vardel-1-7.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writerFd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(writerFd, F_OFD_SETLK, &lock), 0);

    AtomicOutputFile output;
    ASSERT_TRUE(output.Create(Output()));
    ASSERT_TRUE(output.Commit());
    for (const Left& file : files) {
        EXPECT_EQ(fs::exists(m_dir / file.name), !file.removed) << file.name;
        if (!file.removed) {
            EXPECT_EQ(testing::ReadFileBytes(m_dir / file.name), file.bytes) << file.name;
        }
    }
    close(writerFd);
}

// The file being written starts with the mark, its own first bytes kept aside, whichever way they
// come (appended, patched, cut back, copied from another file); the finished file has its own.
TEST_F(AtomicOutputFileTest, AFileBeingWrittenCarriesTheMarkUntilItIsInPlace) {
    const std::string target = m_dir / "file.bin";
    const Bytes mark(kTemporaryMark, kTemporaryMark + kTemporaryMarkSize);
    // The first bytes of every file this process has open in the test folder (named or not).
    const auto heads = [this] {
        std::vector<Bytes> found;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(fd.path(), error).string().rfind(m_dir.Path().string() + "/", 0) != 0) continue;
            Bytes head(kTemporaryMarkSize);
            head.resize(static_cast<size_t>(
                std::max<ssize_t>(0, pread(std::stoi(fd.path().filename()), head.data(), head.size(), 0))));
            found.push_back(head);
        }
        return found;
    };
    const auto headOnDisk = [&](const AtomicOutputFile&) {
        const std::vector<Bytes> found = heads();
        EXPECT_FALSE(found.empty());
        for (const Bytes& head : found) EXPECT_EQ(head, mark);
        return found.empty() ? Bytes{} : found.front();
    };
    Bytes expected(40);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>('a' + i % 26);

    AtomicOutputFile first;
    ASSERT_TRUE(first.Create(target));
    EXPECT_EQ(headOnDisk(first), mark);
    ASSERT_TRUE(first.Write(expected.data(), 5));
    ASSERT_TRUE(first.Flush());
    ASSERT_TRUE(first.Write(expected.data() + 5, expected.size() - 5));
    ASSERT_TRUE(first.Flush());
    EXPECT_EQ(headOnDisk(first), mark);
    expected[3] = 'X';
    expected[20] = 'Y';
    ASSERT_TRUE(first.WriteAt(3, "X", 1));
    ASSERT_TRUE(first.WriteAt(20, "Y", 1));
    EXPECT_EQ(headOnDisk(first), mark);

    AtomicOutputFile second;
    ASSERT_TRUE(second.Create(m_dir / "second.bin"));
    ASSERT_TRUE(second.Write("zz", 2));
    ASSERT_TRUE(second.Truncate(1));
    ASSERT_TRUE(second.AppendFrom(first, 2, 30));
    EXPECT_EQ(headOnDisk(second), mark);
    ASSERT_TRUE(second.Commit());
    Bytes secondExpected = {'z'};
    secondExpected.insert(secondExpected.end(), expected.begin() + 2, expected.begin() + 32);
    EXPECT_EQ(testing::ReadFileBytes(m_dir / "second.bin"), secondExpected);

    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(testing::ReadFileBytes(target), expected);

    AtomicOutputFile shorter;
    ASSERT_TRUE(shorter.Create(m_dir / "short.bin"));
    ASSERT_TRUE(shorter.Write("abc", 3));
    ASSERT_TRUE(shorter.Commit());
    EXPECT_EQ(testing::ReadFileBytes(m_dir / "short.bin"), (Bytes{'a', 'b', 'c'}));
}

// A finished file waits complete without taking the target's place: whoever it is handed to puts
// it in place, or drops it and leaves the earlier file as it was and nothing else.
TEST_F(AtomicOutputFileTest, FinishedFileWaitsUntilPutInPlaceOrDropped) {
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const Bytes content(100, 'n');
    for (const bool put : {true, false}) {
        testing::WriteFileBytes(Output(), earlier);
        AtomicOutputFile handedOver;
        {
            AtomicOutputFile file;
            ASSERT_TRUE(file.Create(Output()));
            ASSERT_TRUE(file.Write(content.data(), content.size()));
            ASSERT_TRUE(file.Finish());
            EXPECT_FALSE(file.Write("x", 1)) << "a finished file takes no more bytes";
            EXPECT_EQ(testing::ReadFileBytes(Output()), earlier);
            handedOver = std::move(file);
        }  // the writer's object is gone; the file lives on with its new owner
        EXPECT_TRUE(handedOver.IsFinished());
        EXPECT_EQ(testing::ReadFileBytes(Output()), earlier);
        if (put) {
            ASSERT_TRUE(handedOver.PutInPlace()) << handedOver.Failure().Message();
            EXPECT_EQ(testing::ReadFileBytes(Output()), content);
        } else {
            handedOver.Discard();
            EXPECT_EQ(testing::ReadFileBytes(Output()), earlier);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1) << put;
    }
}

}  // namespace
}  // namespace vardel::files
