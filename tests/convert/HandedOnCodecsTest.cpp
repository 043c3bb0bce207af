// The audio codec word handed on from recording to recording of a batch, settled in run order
// from what the look ahead found and, where it could not look, what the conversion reached.
#include "convert/HandedOnCodecs.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vardel {
namespace {

using Kind = HandedOnCodec::Kind;

TEST(HandedOnCodecsTest, WordsSettleInRunOrderAsFarAsTheyAreKnown) {
    HandedOnCodecs codecs(4, -1);
    EXPECT_EQ(codecs.In(0), -1) << "the word the run handed on";
    EXPECT_EQ(codecs.In(1), std::nullopt);
    EXPECT_TRUE(codecs.IsScanned(3)) << "the last hands on to none of the batch";

    // Known for the second recording before the first: nothing settles past the first.
    codecs.Scanned(1, {Kind::Own, 0});
    EXPECT_EQ(codecs.In(2), std::nullopt);
    // The first passes on what it was given; the second sets its own word; the third is a pipe.
    codecs.Scanned(0, {Kind::PassedOn, 0});
    EXPECT_EQ(codecs.In(1), -1);
    EXPECT_EQ(codecs.In(2), 0);
    codecs.Scanned(2, {Kind::Unknown, 0});
    EXPECT_EQ(codecs.In(3), std::nullopt) << "only the pipe's conversion tells its word";
    codecs.Reached(2, 7);
    EXPECT_EQ(codecs.In(3), 7);

    EXPECT_EQ(codecs.HandedOn(3), std::nullopt) << "the last one's conversion is not over";
    codecs.Reached(3, 0);
    EXPECT_EQ(codecs.HandedOn(3), 0);
}

TEST(HandedOnCodecsTest, AWordFoundAheadOutweighsWhatTheConversionReached) {
    HandedOnCodecs codecs(2, 7);
    codecs.Scanned(0, {Kind::Own, 0});
    codecs.Reached(0, 7);
    EXPECT_EQ(codecs.HandedOn(0), 0);
    EXPECT_EQ(codecs.In(1), 0);
}

}  // namespace
}  // namespace vardel
