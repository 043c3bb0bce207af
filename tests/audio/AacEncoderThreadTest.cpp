// The AAC encoder on a thread of its own: it hands back exactly the frames the stage makes by
// itself, at points fixed by the sound handed over (the same with the thread and without it, run
// after run), no more than the lag behind the sound; its refusals; and a stop that does not wait.
#include "audio/AacEncoderThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/G711.h"
#include "support/AacStage.h"
#include "support/AudioOracle.h"

namespace vardel {
namespace {

using testing::G711Law;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kFrameSamples = 1024;

// What the stage makes of `codes` by itself, in one call and a drain.
Bytes EncodedInOneGo(const Bytes& codes, int32_t law) {
    CAacTranscoder transcoder;
    return testing::EncodeWholeSound(transcoder, codes, static_cast<int32_t>(codes.size()), law);
}

size_t CountAdtsFrames(const Bytes& frames) {
    const auto split = testing::SplitAdts(frames);
    return split ? split->size() : SIZE_MAX;
}

// The records of one run: what each Encode call handed back, then what Finish did.
struct Handed {
    std::vector<Bytes> perRecord;
    Bytes rest;

    Bytes Whole() const {
        Bytes whole;
        for (const Bytes& due : perRecord) whole.insert(whole.end(), due.begin(), due.end());
        whole.insert(whole.end(), rest.begin(), rest.end());
        return whole;
    }
};

Handed RunThrough(const Bytes& codes, const std::vector<int32_t>& recordSizes, int32_t law,
                  AacEncoderThread::Mode mode) {
    CAacTranscoder transcoder;
    EXPECT_TRUE(transcoder.IsOpen()) << transcoder.Failure().Message();
    AacEncoderThread encoder(transcoder, mode);
    EXPECT_EQ(encoder.Threaded(), mode == AacEncoderThread::Mode::Thread);
    Handed handed;
    size_t at = 0;
    for (size_t i = 0; at < codes.size(); ++i) {
        const auto count = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(recordSizes[i % recordSizes.size()]), codes.size() - at));
        AacPackets due;
        EXPECT_TRUE(encoder.Encode(codes.data() + at, count, law, due));
        // As ADTS frames, to be held against what the stage writes by itself.
        Bytes frames;
        AppendAsAdts(due, frames);
        handed.perRecord.push_back(std::move(frames));
        at += static_cast<size_t>(count);
    }
    AacPackets rest;
    encoder.Finish(rest);
    AppendAsAdts(rest, handed.rest);
    EXPECT_EQ(transcoder.SamplesIn(), static_cast<int64_t>(codes.size()));
    EXPECT_TRUE(transcoder.Failure().Ok()) << transcoder.Failure().Message();
    return handed;
}

struct Records {
    const char* name;
    std::vector<int32_t> sizes;  // code words per record, by turns
    G711Law law;
};

void PrintTo(const Records& p, std::ostream* os) { *os << p.name; }

class AacEncoderThreadRecords : public ::testing::TestWithParam<Records> {
protected:
    static int32_t Law(G711Law law) { return law == G711Law::ALaw ? kG711ALaw : kG711MuLaw; }
    static const Bytes& Codes(G711Law law) { return testing::SpeechAsG711(testing::kSpeechWords, law).codes; }
};

TEST_P(AacEncoderThreadRecords, HandsBackTheStagesOwnFramesAtTheSamePointsWithOrWithoutTheThread) {
    const Records& p = GetParam();
    const Handed inline_ = RunThrough(Codes(p.law), p.sizes, Law(p.law), AacEncoderThread::Mode::Inline);
    EXPECT_EQ(inline_.Whole(), EncodedInOneGo(Codes(p.law), Law(p.law))) << "the thread changed the sound";
    // Run after run, however the threads were scheduled: the same frames from the same calls.
    for (int run = 0; run < 5; ++run) {
        const Handed threaded = RunThrough(Codes(p.law), p.sizes, Law(p.law), AacEncoderThread::Mode::Thread);
        ASSERT_EQ(threaded.perRecord, inline_.perRecord) << "run " << run;
        ASSERT_EQ(threaded.rest, inline_.rest) << "run " << run;
    }
}

TEST_P(AacEncoderThreadRecords, KeepsTheFramesHandedBackWithinTheLagOfTheSoundHandedOver) {
    const Records& p = GetParam();
    const Handed handed = RunThrough(Codes(p.law), p.sizes, Law(p.law), AacEncoderThread::Mode::Thread);
    int64_t samplesIn = 0;
    int64_t framesOut = 0;
    for (size_t i = 0; i < handed.perRecord.size(); ++i) {
        samplesIn +=
            std::min<int64_t>(p.sizes[i % p.sizes.size()], static_cast<int64_t>(Codes(p.law).size()) - samplesIn);
        framesOut += static_cast<int64_t>(CountAdtsFrames(handed.perRecord[i]));
        // A frame comes back once the sound beyond its end, lag included, has been handed over;
        // the encoder holds one frame back, so the sound handed back trails by less than the
        // lag and two frames (about 0.75 s).
        const int64_t due = std::max<int64_t>(0, samplesIn - AacEncoderThread::kLagSamples) / kFrameSamples;
        ASSERT_LE(framesOut, due) << "record " << i;
        ASSERT_GE(framesOut, due - 1) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AacEncoderThreadRecords,
    ::testing::Values(Records{"Alaw160", {160}, G711Law::ALaw}, Records{"Ulaw320", {320}, G711Law::MuLaw},
                      Records{"OneCodeWordEach", {1}, G711Law::ALaw},
                      Records{"MixedSizes", {160, 1, 2048, 320, 1023}, G711Law::MuLaw},
                      // Records longer than a piece are handed over piece by piece.
                      Records{"LongerThanAPiece", {AacEncoderThread::kPieceCodes + 5000}, G711Law::ALaw}),
    [](const auto& test) { return std::string(test.param.name); });

struct Refusal {
    const char* name;
    int32_t count;
    int32_t law;
};

void PrintTo(const Refusal& p, std::ostream* os) { *os << p.name; }

class AacEncoderThreadRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(AacEncoderThreadRefusal, TakesNothing) {
    const Refusal& r = GetParam();
    CAacTranscoder transcoder;
    AacPackets due;
    const Bytes codes(5000, 0xD5);
    {
        AacEncoderThread encoder(transcoder);
        ASSERT_TRUE(encoder.Encode(codes.data(), 500, kG711ALaw, due));
        EXPECT_FALSE(encoder.Encode(codes.data(), r.count, r.law, due));
        encoder.Finish(due);
    }
    EXPECT_EQ(transcoder.SamplesIn(), 500);
}

INSTANTIATE_TEST_SUITE_P(Calls, AacEncoderThreadRefusal,
                         ::testing::Values(Refusal{"LawZero", 100, 0}, Refusal{"LawThree", 100, 3},
                                           Refusal{"NegativeCount", -1, kG711ALaw}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AacEncoderThread, TakesNothingOnceFinished) {
    CAacTranscoder transcoder;
    AacEncoderThread encoder(transcoder);
    const Bytes codes(3000, 0xD5);
    AacPackets due;
    ASSERT_TRUE(encoder.Encode(codes.data(), 3000, kG711ALaw, due));
    AacPackets rest;
    encoder.Finish(rest);
    EXPECT_EQ(rest.sizes.size(), 4u);  // 3000 samples, padded, and the encoder's look-ahead
    EXPECT_FALSE(encoder.Encode(codes.data(), 3000, kG711ALaw, due));
    AacPackets again;
    encoder.Finish(again);
    EXPECT_TRUE(again.Empty());
}

TEST(AacEncoderThread, GivingUpMidwayReturnsWithoutDrainingTheEncoder) {
    // What a stopped conversion does: the sound handed over is given up, not encoded to the end
    // (a wait that never ends shows as the test's time limit).
    CAacTranscoder transcoder;
    const Bytes codes(8000, 0xD5);
    AacPackets due;
    {
        AacEncoderThread encoder(transcoder);
        ASSERT_TRUE(encoder.Threaded());
        for (int32_t at = 0; at + 320 <= 8000; at += 320) {
            ASSERT_TRUE(encoder.Encode(codes.data() + at, 320, kG711ALaw, due));
        }
    }
    EXPECT_LE(transcoder.SamplesIn(), 8000);
    int32_t capacity = transcoder.RoomFor(1);
    Bytes out(static_cast<size_t>(capacity));
    EXPECT_GE(transcoder.Encode(out.data(), capacity, codes.data(), 1, kG711ALaw), 0) << "drained";
}

}  // namespace
}  // namespace vardel
