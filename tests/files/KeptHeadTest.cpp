// A temporary's own first bytes kept aside while the mark stands in for them: whichever way they
// are written (in pieces, patched, cut back), they read back and go over the mark as the file's.
#include "files/KeptHead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vardel::files {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kMark = kTemporaryMarkSize;

Bytes HeadOf(const KeptHead& head, uint64_t fileSize) {
    const std::span<const uint8_t> bytes = head.For(fileSize);
    return {bytes.begin(), bytes.end()};
}

// Pieces written from a position: the head takes what falls before the mark's end, the pieces
// keep the rest in order, and the position says where the rest lands.
TEST(KeptHeadTest, PiecesGiveTheHeadWhatFallsInIt) {
    struct Case {
        std::string what;
        uint64_t position;
        std::vector<std::string> pieces;
        uint64_t restAt;
        std::string rest;  // what the pieces hold afterwards, joined
    };
    const std::vector<Case> cases = {
        {"one piece inside the head", 0, {"abcde"}, 5, ""},
        {"pieces across the head's end", 0, {"0123456789", "ABCDEFGHIJ"}, kMark, "GHIJ"},
        {"from the middle of the head", 10, {"ab", "", "cdefgh"}, kMark, "gh"},
        {"exactly the head", 0, {"0123456789abcdef"}, kMark, ""},
        {"past the head", kMark, {"xyz"}, kMark, "xyz"},
        {"far past it", 1000, {"xyz"}, 1000, "xyz"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> strings = c.pieces;
        std::vector<iovec> pieces;
        for (std::string& piece : strings) pieces.push_back({piece.data(), piece.size()});
        std::span<iovec> left(pieces);
        KeptHead head;
        EXPECT_EQ(head.TakeFrom(left, c.position), c.restAt) << c.what;
        std::string rest;
        for (const iovec& piece : left) rest.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
        EXPECT_EQ(rest, c.rest) << c.what;
        // What was taken reads back at its place.
        std::string all;
        for (const std::string& piece : c.pieces) all += piece;
        Bytes read(all.size(), '.');
        head.Overlay(read.data(), read.size(), c.position);
        for (size_t i = 0; i < all.size(); ++i) {
            const bool inHead = c.position + i < kMark;
            EXPECT_EQ(read[i], inHead ? all[i] : '.') << c.what << " byte " << i;
        }
    }
}

TEST(KeptHeadTest, PatchesAndCutsChangeTheHeadThatGoesOverTheMark) {
    KeptHead head;
    const std::string first = "0123456789abcdefTAIL";
    EXPECT_EQ(head.TakeFrom(reinterpret_cast<const uint8_t*>(first.data()), first.size(), 0), kMark);
    // A patch across the head's end: only its first bytes are the head's.
    EXPECT_EQ(head.TakeFrom(reinterpret_cast<const uint8_t*>("XYZW"), 4, kMark - 2), 2U);
    EXPECT_EQ(head.TakeFrom(reinterpret_cast<const uint8_t*>("Q"), 1, kMark), 0U);
    Bytes patched(first.begin(), first.begin() + kMark);
    patched[kMark - 2] = 'X';
    patched[kMark - 1] = 'Y';
    EXPECT_EQ(HeadOf(head, 100), patched);
    // A file shorter than the mark puts only its own bytes over it.
    EXPECT_EQ(HeadOf(head, 3), (Bytes{'0', '1', '2'}));
    EXPECT_TRUE(HeadOf(head, 0).empty());
    // Cut back, the head beyond reads as zeros when the file grows again.
    head.Cut(4);
    Bytes expected = {'0', '1', '2', '3'};
    expected.resize(kMark, 0);
    EXPECT_EQ(HeadOf(head, kMark), expected);
    head.Cut(kMark + 10);  // beyond the head: nothing of it goes
    EXPECT_EQ(HeadOf(head, kMark), expected);
}

}  // namespace
}  // namespace vardel::files
