// The read-ahead in front of a recording, on a regular file and on a named pipe, with a capacity
// of a few dozen bytes so that every call crosses its edge: bytes come in order whatever mix of
// calls consumes them, a look ahead consumes nothing, and a pipe is never asked for bytes it
// cannot give again.
#include "record/ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/AnnexB.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using testing::RecordingPipe;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;
using Seen = ReadAhead::Seen;

constexpr size_t kCapacity = 32;

// Byte i of the data is i * 7 + 3: any byte out of place shows.
Bytes Numbered(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

const Bytes kData = Numbered(1000);

Bytes Slice(uint64_t at, size_t size) {
    const auto from = kData.begin() + static_cast<std::ptrdiff_t>(at);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(size));
}

// The data as a regular file or through a named pipe, written whole and then closed (the pipe
// by a thread, as fast as the read-ahead reads it).
class Source {
public:
    explicit Source(bool pipe) : m_path(m_dir / "data") {
        if (!pipe) {
            testing::WriteFileBytes(m_path, kData);
            return;
        }
        m_pipe.emplace(m_path);
    }
    ~Source() {
        if (m_writer.joinable()) m_writer.join();
    }
    // Starts writing a pipe once the read-ahead has opened it.
    void Start() {
        if (!m_pipe) return;
        m_writer = std::thread([this] {
            m_pipe->Write(kData);
            m_pipe->Close();
        });
    }
    const std::string& Path() const { return m_path; }

private:
    TempDir m_dir;
    std::string m_path;
    std::optional<RecordingPipe> m_pipe;
    std::thread m_writer;
};

class ReadAheadTest : public ::testing::TestWithParam<bool> {
protected:
    bool Pipe() const { return GetParam(); }
};

TEST_P(ReadAheadTest, HandsOutTheBytesInOrderWhateverConsumesThem) {
    Source source(Pipe());
    ReadAhead in(kCapacity);
    ASSERT_TRUE(in.Open(source.Path(), false)) << in.Failure().Message();
    source.Start();
    EXPECT_EQ(in.Seekable(), !Pipe());
    EXPECT_EQ(in.FileSize(), Pipe() ? UINT64_MAX : kData.size());
    Bytes read;
    // Takes of up to the capacity, reads larger than it, and moves that pass bytes over, each
    // crossing what the read-ahead holds at that moment.
    for (size_t step = 0; in.Offset() < kData.size(); ++step) {
        const uint64_t at = in.Offset();
        const size_t size = std::min<size_t>(kData.size() - at, 1 + step * 5 % kCapacity);
        if (step % 3 == 0) {
            const uint8_t* taken = in.Take(size);
            ASSERT_NE(taken, nullptr) << "at " << at;
            EXPECT_EQ(Bytes(taken, taken + size), Slice(at, size)) << "at " << at;
        } else if (step % 3 == 1) {
            Bytes out(size + kCapacity);
            const size_t got = in.Read(out.data(), out.size());
            ASSERT_EQ(got, std::min<size_t>(out.size(), kData.size() - at)) << "at " << at;
            out.resize(got);
            EXPECT_EQ(out, Slice(at, got)) << "at " << at;
        } else {
            ASSERT_TRUE(in.MoveTo(at + size)) << "to " << at + size;
        }
        EXPECT_GT(in.Offset(), at);
    }
    EXPECT_EQ(in.Offset(), kData.size());
    uint8_t more = 0;
    EXPECT_EQ(in.Read(&more, 1), 0u);
    EXPECT_EQ(in.Take(1), nullptr);
    EXPECT_FALSE(in.Failed());
    EXPECT_TRUE(in.Failure().Ok());
}

TEST_P(ReadAheadTest, LooksAheadWithoutConsuming) {
    Source source(Pipe());
    ReadAhead in(kCapacity);
    ASSERT_TRUE(in.Open(source.Path(), false));
    source.Start();
    ASSERT_NE(in.Take(10), nullptr);
    // As far as the read-ahead reaches from the offset: the last bytes it can hold.
    ReadAhead::View view = in.Peek(10 + kCapacity - 12, 12);
    ASSERT_EQ(view.seen, Seen::Bytes);
    EXPECT_EQ(Bytes(view.bytes, view.bytes + 12), Slice(10 + kCapacity - 12, 12));
    EXPECT_EQ(in.Offset(), 10u);
    // Further: a regular file reads them on their own; a pipe cannot.
    view = in.Peek(500, 12);
    if (Pipe()) {
        EXPECT_EQ(view.seen, Seen::TooFar);
    } else {
        ASSERT_EQ(view.seen, Seen::Bytes);
        EXPECT_EQ(Bytes(view.bytes, view.bytes + 12), Slice(500, 12));
    }
    EXPECT_EQ(in.Offset(), 10u);
    // What was looked at is handed out next, unchanged.
    const uint8_t* taken = in.Take(kCapacity);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Bytes(taken, taken + kCapacity), Slice(10, kCapacity));
    // A window over what can be had from a place on: at least what was asked for, and where it
    // starts the data's bytes.
    const std::span<const uint8_t> window = in.Window(50, 8);
    ASSERT_GE(window.size(), 8u);
    EXPECT_EQ(Bytes(window.begin(), window.begin() + 8), Slice(50, 8));
    EXPECT_EQ(in.Offset(), 10u + kCapacity);
}

TEST_P(ReadAheadTest, SaysWhereTheDataEnds) {
    Source source(Pipe());
    ReadAhead in(kCapacity);
    ASSERT_TRUE(in.Open(source.Path(), false));
    source.Start();
    ASSERT_TRUE(in.MoveTo(kData.size() - 20));
    const ReadAhead::View last = in.Peek(kData.size() - 12, 12);
    ASSERT_EQ(last.seen, Seen::Bytes);
    EXPECT_EQ(Bytes(last.bytes, last.bytes + 12), Slice(kData.size() - 12, 12));
    EXPECT_EQ(in.Peek(kData.size() - 11, 12).seen, Seen::End);
    EXPECT_EQ(in.Window(kData.size() - 5, 8).size(), 5u);
    EXPECT_TRUE(in.Window(kData.size(), 8).empty());
    EXPECT_EQ(in.Take(21), nullptr);
    if (Pipe()) {
        EXPECT_FALSE(in.MoveTo(kData.size() + 1));
    }
    EXPECT_FALSE(in.Failed());
}

TEST_P(ReadAheadTest, GoesBackOnlyInARegularFile) {
    Source source(Pipe());
    ReadAhead in(kCapacity);
    ASSERT_TRUE(in.Open(source.Path(), false));
    source.Start();
    ASSERT_TRUE(in.MoveTo(600));
    EXPECT_EQ(in.MoveTo(100), !Pipe());
    if (Pipe()) return;
    const uint8_t* taken = in.Take(16);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Bytes(taken, taken + 16), Slice(100, 16));
}

TEST_P(ReadAheadTest, TellsBeforeTheBytesItHandedOutChange) {
    Source source(Pipe());
    ReadAhead in(kCapacity);
    ASSERT_TRUE(in.Open(source.Path(), false));
    source.Start();
    const uint8_t* taken = in.Take(20);
    ASSERT_NE(taken, nullptr);
    // Whoever refers to the bytes taken must find them unchanged when told: they change after.
    int told = 0;
    in.SetBeforeReuse([&] {
        ++told;
        EXPECT_EQ(Bytes(taken, taken + 20), Slice(0, 20)) << "changed before the reader was told";
    });
    ASSERT_NE(in.Take(kCapacity - 4), nullptr);  // more than the read-ahead holds after them
    EXPECT_GE(told, 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, ReadAheadTest, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "Pipe" : "File"); });

TEST(ReadAheadFileTest, SeesARecordingThatGrowsAfterItWasOpened) {
    TempDir dir;
    const std::string path = dir / "growing";
    testing::WriteFileBytes(path, Slice(0, 100));
    ReadAhead in(kCapacity);
    ASSERT_TRUE(in.Open(path, true));
    EXPECT_EQ(in.FileSize(), 100u);
    std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(kData.data() + 100), 400);
    // A look past the size known asks the system again.
    const ReadAhead::View view = in.Peek(300, 12);
    ASSERT_EQ(view.seen, Seen::Bytes);
    EXPECT_EQ(Bytes(view.bytes, view.bytes + 12), Slice(300, 12));
    EXPECT_EQ(in.FileSize(), 500u);
}

TEST(ReadAheadOpenTest, SaysWhyAPathCannotBeRead) {
    TempDir dir;
    ReadAhead in(kCapacity);
    EXPECT_FALSE(in.Open(dir / "missing", false));
    EXPECT_EQ(in.Failure().ErrorNumber(), ENOENT);
    EXPECT_FALSE(in.IsOpen());
    EXPECT_FALSE(in.Open(dir.Path().string(), false));
    EXPECT_EQ(in.Failure().Code(), StatusCode::Refused);
    EXPECT_EQ(in.Failure().Message(), "it is a folder");
    // A pipe opens without waiting for its writer, unless only regular files are taken.
    RecordingPipe pipe(dir / "pipe");
    EXPECT_FALSE(in.Open(dir / "pipe", true));
    EXPECT_EQ(in.Failure().Code(), StatusCode::Refused);
    EXPECT_EQ(in.Failure().Message(), "it is a named pipe, and a folder batch takes regular files only");
    EXPECT_TRUE(in.Open(dir / "pipe", false));
    EXPECT_TRUE(in.Failure().Ok());
}

TEST(ReadAheadStopTest, AStopEndsTheWaitForAPipe) {
    TempDir dir;
    RecordingPipe pipe(dir / "pipe");
    pipe.Write(Slice(0, 10));  // and then nothing, the writer still there
    ReadAhead in(kCapacity);
    std::stop_source stop;
    in.SetStop(stop.get_token());
    ASSERT_TRUE(in.Open(dir / "pipe", false));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(in.Take(20), nullptr);
    stopper.join();
    EXPECT_TRUE(in.Stopped());
    EXPECT_EQ(in.Peek(0, 12).seen, Seen::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace vardel
