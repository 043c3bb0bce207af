// The AAC encoder stage: its refusals, how it gathers PCM across records of any size, its room
// test, and the ADTS stream it makes, decoded again by ffmpeg.
#include "audio/CAacTranscoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "audio/AacPackets.h"
#include "audio/G711.h"
#include "support/AacStage.h"
#include "support/AnnexB.h"
#include "support/AudioOracle.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using testing::G711Law;

// 1024 samples of 16 bits each; one code word expands to one sample, so 1024 code words fill a
// frame.
constexpr int32_t kFrameBytes = 2048;  // PCM bytes of one AAC frame

// Code words of a quiet tone: any content will do where only the gathering is watched.
std::vector<uint8_t> SomeCodes(int32_t count) {
    std::vector<uint8_t> codes(static_cast<size_t>(count));
    // Only the low four bits change, so the values stay between 0xD0 and 0xDF and repeat every 16
    // code words. The pattern starts afresh with each call.
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(0xD5 ^ (i % 16));
    return codes;
}

class AacTranscoderTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test runs on an encoder
    // that did not open.
    void SetUp() override { ASSERT_TRUE(m_transcoder.IsOpen()) << m_transcoder.Failure().Message(); }

    // One call with `capacity` bytes of room; `capacity` is what the call stored.
    int32_t Feed(int32_t count, int32_t& capacity, int32_t law = kG711ALaw) {
        // `count` must not be negative: the cast in SomeCodes would turn it into an enormous size.
        // The negative count is therefore tried on EncodePackets directly, further down.
        const std::vector<uint8_t> codes = SomeCodes(count);
        // At least one byte, so that data() points at real storage even for a capacity of 0; the
        // stage is still told the caller's own figure.
        m_output.assign(static_cast<size_t>(std::max(capacity, 1)), 0);
        return m_transcoder.Encode(m_output.data(), capacity, codes.data(), count, law);
    }
    // One call with the room the muxer gives.
    int32_t FeedWithRoom(int32_t count) {
        int32_t capacity = m_transcoder.RoomFor(count);
        return Feed(count, capacity);
    }

    // GoogleTest builds a new fixture for each test, so PCM left waiting carries over between the
    // calls of one test but not into the next.
    CAacTranscoder m_transcoder;
    std::vector<uint8_t> m_output;
};

struct Refusal {
    const char* name;
    int32_t count;
    int32_t capacity;
    int32_t law;
};

void PrintTo(const Refusal& p, std::ostream* os) { *os << p.name; }

class AacTranscoderRefusal : public AacTranscoderTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AacTranscoderRefusal, RefusesWithoutChangingAnything) {
    // 500 code words make 1000 bytes of PCM, less than the 2048 of a frame, so the call succeeds
    // with nothing to write. The checks below look for these same 1000 bytes and 500 samples.
    ASSERT_EQ(FeedWithRoom(500), 0);  // some PCM waiting, to see it stays
    const Refusal& r = GetParam();
    int32_t capacity = r.capacity;
    EXPECT_EQ(Feed(r.count, capacity, r.law), -1);
    // The capacity is both input and output: a call that succeeds overwrites it with the bytes
    // stored, a refused one leaves it as it was.
    EXPECT_EQ(capacity, r.capacity);
    EXPECT_EQ(m_transcoder.PcmFill(), 1000);
    EXPECT_EQ(m_transcoder.SamplesIn(), 500);
    EXPECT_EQ(m_transcoder.FramesEncoded(), 0);
}

// 1000 code words expand to 2000 bytes, so a capacity of 1999 is one byte short. The two law rows
// offer ample room, which leaves the law as the only reason to refuse.
INSTANTIATE_TEST_SUITE_P(Calls, AacTranscoderRefusal,
                         ::testing::Values(Refusal{"CapacityBelowTwiceTheCount", 1000, 1999, kG711ALaw},
                                           Refusal{"LawZero", 100, 20000, 0}, Refusal{"LawThree", 100, 20000, 3}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AacTranscoderTest, AnEmptyCallProducesNothing) {
    int32_t capacity = 0;
    // Zero room is enough for zero code words, so the result is 0 and not the -1 of a refusal.
    EXPECT_EQ(Feed(0, capacity), 0);
    EXPECT_EQ(capacity, 0);
    EXPECT_EQ(m_transcoder.FramesEncoded(), 0);
}

struct Gathering {
    const char* name;
    std::vector<int32_t> records;  // code words per call
    int64_t frames;                // frames handed to the encoder
    int32_t fill;                  // PCM bytes left waiting
};

void PrintTo(const Gathering& p, std::ostream* os) { *os << p.name; }

class AacTranscoderGathering : public AacTranscoderTest, public ::testing::WithParamInterface<Gathering> {};

TEST_P(AacTranscoderGathering, EncodesEveryFullFrameAndKeepsTheRest) {
    const Gathering& g = GetParam();
    // A result of 0 is normal here: it means no bytes came out of this call, not that the record
    // was lost.
    for (const int32_t count : g.records) ASSERT_GE(FeedWithRoom(count), 0);
    // Counts the frames the encoder has taken in, which can run ahead of the frames it has given
    // back.
    EXPECT_EQ(m_transcoder.FramesEncoded(), g.frames);
    EXPECT_EQ(m_transcoder.PcmFill(), g.fill);
    EXPECT_EQ(m_transcoder.SamplesIn(), std::accumulate(g.records.begin(), g.records.end(), int64_t{0}));
}

// Each row follows from the total: twice the code words, split into 2048-byte frames. {500, 1500}
// is 2000 code words or 4000 bytes, so one frame and 1952 bytes left; seven records of 160 are
// 2240 bytes, so one frame and 192 left.
INSTANTIATE_TEST_SUITE_P(Records, AacTranscoderGathering,
                         ::testing::Values(Gathering{"FrameCompletedByTheNextRecord", {1000, 24}, 1, 0},
                                           Gathering{"TwoFramesInOneRecord", {2048}, 2, 0},
                                           Gathering{"FrameSpanningTwoRecords", {500, 1500}, 1, 1952},
                                           // Recorders write 160 or 320 code words per record: every one counts.
                                           Gathering{"ShortRecords", std::vector<int32_t>(7, 160), 1, 192},
                                           Gathering{"OneCodeWordPerRecord", std::vector<int32_t>(2049, 1), 2, 2},
                                           Gathering{"LongRecord", {5000}, 4, 1808}),
                         [](const auto& test) { return std::string(test.param.name); });

// The muxer's track takes the raw packets and the ADTS copy the frames with their headers: the
// two must be the very frames Encode and Flush write, whatever the records' sizes and law.
TEST(AacTranscoderPackets, AreTheAdtsFramesWithoutTheirHeaders) {
    // 12000 code words are 11 full frames and 736 samples more, so the drain has a partial frame
    // to deal with in each case.
    const std::vector<uint8_t> codes = SomeCodes(12000);
    const struct {
        int32_t recordSize;
        int32_t law;
    } cases[] = {{160, kG711ALaw}, {320, kG711MuLaw}, {1, kG711ALaw}, {5000, kG711MuLaw}};
    for (const auto& c : cases) {
        // The reference needs a transcoder of its own: once drained, a transcoder takes no more
        // sound.
        CAacTranscoder adts;
        const std::vector<uint8_t> stream = testing::EncodeWholeSound(adts, codes, c.recordSize, c.law);

        CAacTranscoder transcoder;
        AacPackets packets;
        for (size_t at = 0; at < codes.size(); at += static_cast<size_t>(c.recordSize)) {
            // The last record is cut to what is left: with records of 5000 the third one holds
            // 2000 code words.
            const auto count =
                static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(c.recordSize), codes.size() - at));
            // The same `packets` goes into each call and into the drain. The packets of earlier
            // calls have to stay in it, since the comparison below is with the whole stream.
            ASSERT_TRUE(transcoder.EncodePackets(codes.data() + at, count, c.law, packets));
        }
        ASSERT_TRUE(transcoder.FlushPackets(packets));
        std::vector<uint8_t> framed;
        AppendAsAdts(packets, framed);
        // ADTS headers carry the length of their frame, so a packet cut at the wrong place would
        // show here as well as a changed payload.
        EXPECT_EQ(framed, stream) << c.recordSize;
        EXPECT_EQ(transcoder.SamplesIn(), adts.SamplesIn()) << c.recordSize;
        EXPECT_TRUE(transcoder.Failure().Ok()) << transcoder.Failure().Message();

        // Drained: no more PCM, and a second drain has nothing left.
        AacPackets after;
        EXPECT_FALSE(transcoder.EncodePackets(codes.data(), 100, c.law, after));
        // Draining again succeeds with nothing to give, whereas more sound is refused.
        ASSERT_TRUE(transcoder.FlushPackets(after));
        EXPECT_TRUE(after.Empty());
    }
}

TEST_F(AacTranscoderTest, PacketsRefuseWhatEncodeRefusesWithoutChangingAnything) {
    ASSERT_EQ(FeedWithRoom(500), 0);  // some PCM waiting, to see it stays
    const std::vector<uint8_t> codes = SomeCodes(100);
    const struct {
        const char* name;
        int32_t count;
        int32_t law;
    } cases[] = {{"law zero", 100, 0}, {"law three", 100, 3}, {"negative count", -1, kG711ALaw}};
    for (const auto& c : cases) {
        AacPackets packets;
        // The buffer really holds 100 code words, so the law or the negative count is the only
        // thing wrong with each call.
        EXPECT_FALSE(m_transcoder.EncodePackets(codes.data(), c.count, c.law, packets)) << c.name;
        EXPECT_TRUE(packets.Empty()) << c.name;
        EXPECT_EQ(m_transcoder.PcmFill(), 1000) << c.name;
        EXPECT_EQ(m_transcoder.SamplesIn(), 500) << c.name;
    }
}

TEST_F(AacTranscoderTest, HoldsAFrameBackWhileTheOutputLacksRoomButNeverOverflows) {
    // 2048 bytes are exactly twice the 1024 code words, so the call is not refused; the completed
    // frame simply waits in the PCM buffer.
    int32_t capacity = kFrameBytes;  // room for the PCM, not for the largest ADTS frame
    EXPECT_EQ(Feed(1024, capacity), 0);
    EXPECT_EQ(m_transcoder.FramesEncoded(), 0);
    EXPECT_EQ(m_transcoder.PcmFill(), kFrameBytes);

    capacity = kFrameBytes;  // still no room: the waiting frame stays, this record is dropped
    // The result is 0 even though the record is dropped; only SamplesIn(), which stays at 1024,
    // tells the caller.
    EXPECT_EQ(Feed(1024, capacity), 0);
    EXPECT_EQ(m_transcoder.PcmFill(), kFrameBytes);
    EXPECT_EQ(m_transcoder.SamplesIn(), 1024);

    capacity = CAacTranscoder::kMaxAdtsFrameBytes;  // exactly the room one frame may need
    // A call without code words still encodes the waiting frame. The result may be 0, as the
    // encoder can take a frame without giving one back yet, so the counters below are what prove
    // it.
    EXPECT_GE(Feed(0, capacity), 0);
    EXPECT_EQ(m_transcoder.FramesEncoded(), 1);
    EXPECT_EQ(m_transcoder.PcmFill(), 0);
}

TEST_F(AacTranscoderTest, RefusesPcmOnceDrainedAndADrainWithoutRoom) {
    ASSERT_EQ(FeedWithRoom(300), 0);
    std::vector<uint8_t> out(CAacTranscoder::kMaxAdtsFrameBytes);
    int32_t capacity = CAacTranscoder::kMaxAdtsFrameBytes - 1;
    // One byte short of the largest frame is refused before the encoder is touched: the 300
    // waiting samples are still there for the drain that follows.
    EXPECT_EQ(m_transcoder.Flush(out.data(), capacity), -1);
    EXPECT_EQ(m_transcoder.FramesEncoded(), 0);

    // Flush replaces the capacity with the bytes it stored, so the full room has to be set again
    // before each call. The loop ends at the first result that is not positive.
    capacity = CAacTranscoder::kMaxAdtsFrameBytes;
    while (m_transcoder.Flush(out.data(), capacity) > 0) capacity = CAacTranscoder::kMaxAdtsFrameBytes;
    EXPECT_EQ(m_transcoder.FramesEncoded(), 1);  // the partial frame, padded
    capacity = 10000;
    // Room and law are both fine here, so the refusal comes from the drain alone.
    EXPECT_EQ(Feed(100, capacity), -1);
}

TEST_F(AacTranscoderTest, DrainingAnUnusedEncoderProducesNothing) {
    std::vector<uint8_t> out(CAacTranscoder::kMaxAdtsFrameBytes);
    int32_t capacity = CAacTranscoder::kMaxAdtsFrameBytes;
    // With no PCM waiting, no frame of padding is made up; the result is the same 0 that ends an
    // ordinary drain.
    EXPECT_EQ(m_transcoder.Flush(out.data(), capacity), 0);
    EXPECT_EQ(capacity, 0);
}

// The whole stage on speech: code words in records of one size, drained at the end, the ADTS
// stream written to a file and decoded by ffmpeg.
struct RoundTrip {
    const char* name;
    int32_t recordSize;
    G711Law law;
};

void PrintTo(const RoundTrip& p, std::ostream* os) { *os << p.name; }

class AacTranscoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    static std::vector<uint8_t> EncodeAll(const std::vector<uint8_t>& codes, int32_t recordSize, int32_t law,
                                          CAacTranscoder& transcoder) {
        std::vector<uint8_t> stream;
        std::vector<uint8_t> out;
        for (size_t at = 0; at < codes.size(); at += static_cast<size_t>(recordSize)) {
            const auto count =
                static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(recordSize), codes.size() - at));
            // Asked for anew for each record, because Encode overwrites it with the bytes it
            // stored; on success that figure and the result must agree.
            int32_t capacity = transcoder.RoomFor(count);
            out.resize(static_cast<size_t>(capacity));
            const int32_t produced = transcoder.Encode(out.data(), capacity, &codes[at], count, law);
            EXPECT_EQ(produced, capacity);
            // A refused call returns -1 and the check above does not stop the loop; without the
            // max the range would end before it begins.
            stream.insert(stream.end(), out.begin(), out.begin() + std::max(produced, 0));
        }
        // The encoder still holds a frame and perhaps a partial one is waiting; without the drain
        // the end of the sound would be missing.
        testing::AppendDrained(transcoder, stream);
        return stream;
    }
};

TEST_P(AacTranscoderRoundTrip, DecodesToTheSourceFromFirstToLastSample) {
    const RoundTrip& p = GetParam();
    const std::vector<uint8_t>& codes = testing::SpeechAsG711(testing::kSpeechWords, p.law).codes;
    const std::vector<int16_t>& source = testing::SpeechAsG711(testing::kSpeechWords, p.law).expanded;
    const int32_t law = p.law == G711Law::ALaw ? kG711ALaw : kG711MuLaw;

    CAacTranscoder transcoder;
    ASSERT_TRUE(transcoder.IsOpen()) << transcoder.Failure().Message();
    const std::vector<uint8_t> stream = EncodeAll(codes, p.recordSize, law, transcoder);
    EXPECT_TRUE(transcoder.Failure().Ok()) << transcoder.Failure().Message();
    EXPECT_EQ(transcoder.SamplesIn(), static_cast<int64_t>(codes.size()));

    // How the records are cut makes no difference: the PCM is one stream.
    CAacTranscoder whole;
    // The whole sound as a single record, through a fresh transcoder, must give the same bytes.
    EXPECT_EQ(stream, EncodeAll(codes, static_cast<int32_t>(codes.size()), law, whole));

    const auto frames = testing::SplitAdts(stream);
    ASSERT_TRUE(frames.has_value()) << "not a clean sequence of ADTS frames";
    size_t at = 0;
    for (const auto& frame : *frames) {  // every header: no CRC, AAC-LC, 8000 Hz, one channel
        // 0xF1 ends the sync word and sets the bit for no CRC. 0x6C is 01 1011 0 0 in binary:
        // AAC-LC, then rate index 11, which is 8000 Hz. The channel count straddles two bytes, and
        // its low two bits head the next one.
        EXPECT_EQ(stream[at + 1], 0xF1);
        EXPECT_EQ(stream[at + 2], 0x6C);
        EXPECT_EQ(stream[at + 3] >> 6, 1);
        // SplitAdts gives the frames without their headers, so the 7 header bytes are added to
        // reach the next one.
        at += frame.size() + 7;
    }
    EXPECT_GE(static_cast<int64_t>(frames->size()) * 1024,
              transcoder.PrimingSamples() + static_cast<int64_t>(source.size()));

    testing::TempDir dir;
    testing::WriteFileBytes(dir / "out.aac", stream);
    std::vector<int16_t> decoded = testing::DecodeAudio(dir / "out.aac");
    ASSERT_GE(decoded.size(), static_cast<size_t>(transcoder.PrimingSamples()));
    // The decoder puts the encoder's priming samples ahead of the sound. With them gone, index 0
    // is the first source sample in both arrays; the assertion above keeps the erase within
    // bounds.
    decoded.erase(decoded.begin(), decoded.begin() + transcoder.PrimingSamples());

    EXPECT_GE(decoded.size(), source.size()) << "the end of the sound was lost";
    // A lag of 0 shows that PrimingSamples() is exact: a figure one frame out would leave the
    // sound shifted by 1024 samples.
    EXPECT_EQ(testing::BestLag(source, decoded, 1100), 0);
    EXPECT_GE(testing::SnrDb(source, decoded), 25.0);
    // The first and last 1024 samples are measured apart because damage to one frame could
    // disappear in the figure for the whole sound.
    EXPECT_GE(testing::SnrDb(source, decoded, 0, 1024), 25.0) << "first frame";
    EXPECT_GE(testing::SnrDb(source, decoded, source.size() - 1024), 25.0) << "last frame";
}

// The sizes cover records far shorter than a frame, one just under it (1000), one of exactly two
// frames (2048) and one that completes several at once (5000).
INSTANTIATE_TEST_SUITE_P(
    Records, AacTranscoderRoundTrip,
    ::testing::Values(RoundTrip{"Alaw1", 1, G711Law::ALaw}, RoundTrip{"Alaw160", 160, G711Law::ALaw},
                      RoundTrip{"Alaw320", 320, G711Law::ALaw}, RoundTrip{"Alaw1000", 1000, G711Law::ALaw},
                      RoundTrip{"Alaw2048", 2048, G711Law::ALaw}, RoundTrip{"Ulaw160", 160, G711Law::MuLaw},
                      RoundTrip{"Ulaw5000", 5000, G711Law::MuLaw}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(AacTranscoderStream, IsAdtsAacLcThatFfprobeReads) {
    CAacTranscoder transcoder;
    const std::vector<uint8_t> codes = SomeCodes(8000);
    std::vector<uint8_t> out(static_cast<size_t>(transcoder.RoomFor(8000)));
    int32_t capacity = static_cast<int32_t>(out.size());
    const int32_t produced = transcoder.Encode(out.data(), capacity, codes.data(), 8000, kG711ALaw);
    // More than the 7 bytes of a header, so at least one frame came out. 8000 code words are 7
    // full frames; the 832 samples left over are not drained, as the test looks only at the
    // format.
    ASSERT_GT(produced, 7);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xF1);
    EXPECT_EQ(out[2], 0x6C);
    // Cuts off the unused room, which would otherwise follow the last frame in the file as stray
    // bytes.
    out.resize(static_cast<size_t>(produced));

    testing::TempDir dir;
    testing::WriteFileBytes(dir / "out.aac", out);
    const testing::CommandResult r =
        testing::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,profile,sample_rate,channels",
                      "-of", "default=noprint_wrappers=1", dir / "out.aac"});
    // At this log level ffprobe prints errors only, so an empty text means it read the stream
    // without complaint.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "codec_name=aac\nprofile=LC\nsample_rate=8000\nchannels=1\n");
}

}  // namespace
}  // namespace vardel
