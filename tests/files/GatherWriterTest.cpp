// The gathering of appended bytes: what is copied and what is only referenced, when the pieces
// are handed over, and that they arrive whole and in order however they were appended.
#include "files/GatherWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace vardel::files {
namespace {

using Bytes = std::vector<uint8_t>;

// A sink that keeps what it is handed: each hand-over's pieces, as where they point and what
// they hold at the time.
class KeepingSink : public PieceSink {
public:
    struct Piece {
        const void* at;
        Bytes bytes;
    };
    Status Put(std::span<iovec> pieces) override {
        if (!m_failure.Ok()) return m_failure;
        std::vector<Piece>& handed = m_handOvers.emplace_back();
        for (const iovec& piece : pieces) {
            const auto* at = static_cast<const uint8_t*>(piece.iov_base);
            handed.push_back({piece.iov_base, Bytes(at, at + piece.iov_len)});
        }
        return {};
    }
    // Every byte handed over, in order.
    Bytes All() const {
        Bytes all;
        for (const auto& handed : m_handOvers) {
            for (const Piece& piece : handed) all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
        }
        return all;
    }
    const std::vector<std::vector<Piece>>& HandOvers() const { return m_handOvers; }
    void FailWith(Status failure) { m_failure = std::move(failure); }

private:
    std::vector<std::vector<Piece>> m_handOvers;
    Status m_failure;
};

Bytes Counting(size_t size, uint8_t first = 0) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(GatherWriterTest, SmallBytesAreCopiedIntoOnePieceAndLargeOnesReferencedWhereTheyAre) {
    GatherWriter writer;
    KeepingSink sink;
    Bytes lengthField = {0, 0, 0, 4};
    const Bytes frame = Counting(GatherWriter::kSmallestReference);
    Bytes shortFrame = Counting(GatherWriter::kSmallestReference - 1, 7);
    ASSERT_TRUE(writer.Copy(sink, lengthField.data(), lengthField.size()).Ok());
    ASSERT_TRUE(writer.Reference(sink, frame.data(), frame.size()).Ok());
    ASSERT_TRUE(writer.Copy(sink, lengthField.data(), lengthField.size()).Ok());
    ASSERT_TRUE(writer.Reference(sink, shortFrame.data(), shortFrame.size()).Ok());
    ASSERT_TRUE(writer.Copy(sink, lengthField.data(), lengthField.size()).Ok());
    // Copies are copies: the caller's memory may change at once.
    const Bytes shortBefore = shortFrame;
    lengthField.assign(4, 0xEE);
    shortFrame.assign(shortFrame.size(), 0xEE);
    EXPECT_EQ(writer.PendingBytes(), 3 * 4 + frame.size() + shortBefore.size());
    EXPECT_TRUE(sink.HandOvers().empty()) << "nothing is handed over unasked below the sizes";

    ASSERT_TRUE(writer.Flush(sink).Ok());
    ASSERT_EQ(sink.HandOvers().size(), 1U);
    const auto& pieces = sink.HandOvers().front();
    // A copy following a copy extends its piece: the short frame joined the length fields.
    ASSERT_EQ(pieces.size(), 3U);
    EXPECT_EQ(pieces[0].bytes, (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(pieces[1].at, frame.data()) << "the frame is written from where it lies";
    EXPECT_EQ(pieces[1].bytes, frame);
    Bytes joined = shortBefore;
    joined.insert(joined.begin(), {0, 0, 0, 4});
    joined.insert(joined.end(), {0, 0, 0, 4});
    EXPECT_EQ(pieces[2].bytes, joined);
    EXPECT_EQ(writer.PendingBytes(), 0U);
    ASSERT_TRUE(writer.Flush(sink).Ok());
    EXPECT_EQ(sink.HandOvers().size(), 1U) << "an empty flush hands nothing over";
}

// Whatever the mix, the bytes arrive in the order they were appended, and at each hand-over the
// memory held stays within its bounds: the buffer's size of copies, the flush size of referenced
// bytes, the most pieces the system takes in one call.
TEST(GatherWriterTest, PiecesAreHandedOverInOrderBeforeTheyOutgrowTheirBounds) {
    struct Case {
        std::string what;
        std::vector<std::pair<size_t, bool>> appends;  // size, referenced
    };
    const size_t buffer = GatherWriter::kBufferSize;
    const size_t reference = GatherWriter::kSmallestReference;
    std::vector<std::pair<size_t, bool>> manyFrames;
    for (int i = 0; i < 1200; ++i) manyFrames.insert(manyFrames.end(), {{4, false}, {reference + 100, true}});
    std::vector<std::pair<size_t, bool>> fields;
    for (int i = 0; i < 300'000; ++i) fields.push_back({7, false});
    const std::vector<Case> cases = {
        {"copies past the buffer", {{buffer - 10, false}, {20, false}, {buffer / 2, false}}},
        {"a copy as large as the buffer", {{3, false}, {buffer, false}, {5, false}}},
        {"referenced bytes past the flush size", {{buffer / 2, true}, {buffer / 2, true}, {9, false}}},
        {"frames and their length fields", manyFrames},
        {"copies in small pieces", fields},
    };
    for (const Case& c : cases) {
        size_t total = 0;
        for (const auto& [size, referenced] : c.appends) total += size;
        const Bytes source = Counting(total);
        GatherWriter writer;
        KeepingSink sink;
        size_t at = 0;
        for (const auto& [size, referenced] : c.appends) {
            const Status appended = referenced ? writer.Reference(sink, source.data() + at, size)
                                               : writer.Copy(sink, source.data() + at, size);
            ASSERT_TRUE(appended.Ok()) << c.what;
            at += size;
        }
        ASSERT_TRUE(writer.Flush(sink).Ok()) << c.what;
        EXPECT_EQ(sink.All(), source) << c.what;
        for (const auto& handed : sink.HandOvers()) {
            size_t copied = 0;
            size_t referenced = 0;
            for (const KeepingSink::Piece& piece : handed) {
                const auto* p = static_cast<const uint8_t*>(piece.at);
                (p >= source.data() && p < source.data() + source.size() ? referenced : copied) += piece.bytes.size();
            }
            EXPECT_LE(handed.size(), GatherWriter::kMostPieces) << c.what;
            EXPECT_LE(copied, buffer) << c.what;
            // A hand-over is due once the referenced bytes reach the flush size, so it holds less
            // than that and the last piece (none here over half the buffer; a block as large as
            // the buffer goes alone).
            EXPECT_LT(referenced, GatherWriter::kFlushSize + buffer / 2) << c.what;
        }
    }
}

TEST(GatherWriterTest, AFailedHandOverIsReturnedAndLeavesNothingHeld) {
    GatherWriter writer;
    KeepingSink sink;
    sink.FailWith(Status::FromErrno(ENOSPC, "cannot write out.mp4"));
    const Bytes block = Counting(GatherWriter::kBufferSize);
    ASSERT_TRUE(writer.Copy(sink, "abc", 3).Ok());
    const Status failed = writer.Copy(sink, block.data(), block.size());
    EXPECT_EQ(failed.Code(), StatusCode::NoSpace);
    EXPECT_EQ(writer.PendingBytes(), 0U);
    ASSERT_TRUE(writer.Copy(sink, "abc", 3).Ok());
    writer.Drop();
    EXPECT_EQ(writer.PendingBytes(), 0U);
    EXPECT_TRUE(writer.Flush(sink).Ok()) << "what was dropped is not handed over";
}

// A writer handed on (a finished file changes hands) keeps its pieces, and their copies stay
// where the pieces point.
TEST(GatherWriterTest, AMovedWriterHandsOverWhatTheFirstHeld) {
    GatherWriter first;
    KeepingSink sink;
    const Bytes frame = Counting(GatherWriter::kSmallestReference * 2);
    ASSERT_TRUE(first.Copy(sink, "head", 4).Ok());
    ASSERT_TRUE(first.Reference(sink, frame.data(), frame.size()).Ok());
    GatherWriter second = std::move(first);
    EXPECT_EQ(first.PendingBytes(), 0U);  // NOLINT(bugprone-use-after-move): a moved-from writer is empty
    ASSERT_TRUE(first.Flush(sink).Ok());
    EXPECT_TRUE(sink.HandOvers().empty());
    ASSERT_TRUE(second.Copy(sink, "tail", 4).Ok());
    ASSERT_TRUE(second.Flush(sink).Ok());
    Bytes expected = {'h', 'e', 'a', 'd'};
    expected.insert(expected.end(), frame.begin(), frame.end());
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(sink.All(), expected);
}

}  // namespace
}  // namespace vardel::files
