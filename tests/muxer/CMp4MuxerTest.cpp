#include "muxer/CMp4Muxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "support/AnnexB.h"
#include "support/H264Units.h"
#include "support/Mp4Inspector.h"
#include "support/PpsBuilder.h"
#include "support/SliceBuilder.h"
#include "support/SpsBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

using namespace testing;  // the H.264 units and the inspector

class MuxerTest : public ::testing::Test {
protected:
    std::string Output() const { return m_dir / "out.mp4"; }

    // Writes the frames through a fresh muxer and returns the results of WriteVideoFrame.
    std::vector<int32_t> Mux(const std::vector<Bytes>& frames, int32_t frameRate = 25) {
        CMp4Muxer muxer;
        muxer.Open(Output().c_str());
        muxer.SetFrameRate(frameRate);
        std::vector<int32_t> results;
        for (const Bytes& f : frames) {
            results.push_back(muxer.WriteVideoFrame(f.data(), static_cast<int32_t>(f.size())));
        }
        EXPECT_TRUE(muxer.Close()) << muxer.Failure().Message();
        return results;
    }

    // How a frame is handed over: whole (head 0), or as its first `head` bytes and then pieces of
    // `piece` bytes; `givenUp` abandons it after its head.
    struct Handover {
        size_t head = 0;
        size_t piece = 0;
        bool givenUp = false;
    };

    // Writes the frames to `path` through a fresh muxer, each handed over as `how` says.
    static MuxerStatistics MuxInPieces(const std::string& path, const std::vector<Bytes>& frames,
                                       const std::vector<Handover>& how) {
        CMp4Muxer muxer;
        muxer.Open(path.c_str());
        for (size_t i = 0; i < frames.size(); ++i) {
            const Bytes& f = frames[i];
            if (how[i].head == 0) {
                static_cast<void>(muxer.WriteVideoFrame(f.data(), static_cast<int32_t>(f.size())));
                continue;
            }
            static_cast<void>(muxer.BeginVideoFrame(f.data(), static_cast<int32_t>(how[i].head)));
            if (how[i].givenUp) {
                muxer.AbandonVideoFrame();
                continue;
            }
            for (size_t at = how[i].head; at < f.size(); at += how[i].piece) {
                muxer.ContinueVideoFrame(f.data() + at, static_cast<uint32_t>(std::min(how[i].piece, f.size() - at)));
            }
            muxer.EndVideoFrame();
        }
        EXPECT_TRUE(muxer.Close()) << muxer.Failure().Message();
        return muxer.Statistics();
    }

    testing::TempDir m_dir;
};

TEST_F(MuxerTest, FirstKeyFrameSetsUpTheTrack) {
    const Bytes first = KeyFrame(1280, 720);
    Mux({first, kP});
    const auto movie = InspectMp4(Output());
    EXPECT_EQ(movie.timeScale, 9000u);
    ASSERT_EQ(movie.tracks.size(), 1u);
    const auto& track = movie.tracks[0];
    EXPECT_EQ(track.handler, "vide");
    EXPECT_EQ(track.timeScale, 9000u);
    EXPECT_EQ(track.width, 1280u);
    EXPECT_EQ(track.height, 720u);
    EXPECT_EQ(track.entryWidth, 1280);
    EXPECT_EQ(track.entryHeight, 720);
    EXPECT_EQ(track.lengthSizeMinusOne, 3);
    ASSERT_EQ(track.timeToSample.size(), 1u);
    EXPECT_EQ(track.timeToSample[0], std::make_pair(2u, 360u));
    // The avcC carries the SPS (from its header byte) and the PPS; its profile bytes are the SPS's.
    const Bytes sps = Sps::OfSize(1280, 720).Nal();
    ASSERT_EQ(track.sps.size(), 1u);
    EXPECT_EQ(track.sps[0], Bytes(sps.begin() + 4, sps.end()));
    ASSERT_EQ(track.pps.size(), 1u);
    EXPECT_EQ(track.pps[0], Bytes(kPps.begin() + 4, kPps.end()));
    EXPECT_EQ(track.avcProfile, Bytes(sps.begin() + 5, sps.begin() + 8));
    // The sample is the frame with each start code replaced by its unit's big-endian size.
    const Bytes sample = testing::ReadSample(Output(), track, 0);
    ASSERT_EQ(sample.size(), first.size());
    const auto spsSize = static_cast<uint8_t>(sps.size() - 4);
    EXPECT_EQ(Bytes(sample.begin(), sample.begin() + 5), (Bytes{0, 0, 0, spsSize, 0x67}));
    EXPECT_EQ(Bytes(sample.begin() + static_cast<long>(sps.size()), sample.begin() + static_cast<long>(sps.size()) + 4),
              (Bytes{0, 0, 0, 4}));
    // iods (tag, 4-byte length, id, OD and scene profiles, then audio, visual): no audio
    // capability needed, visual profile level 1.
    ASSERT_EQ(movie.iods.size(), 12u);
    EXPECT_EQ(movie.iods[9], 0xFF);
    EXPECT_EQ(movie.iods[10], 1);
}

// Every rate gets an exact duration: 9000 ticks a second where that allows one, else the
// smallest multiple of 9000 that does. The movie counts in the same ticks.
TEST_F(MuxerTest, TimeScaleGivesEveryFrameRateExactly) {
    const struct {
        int32_t rate;
        uint32_t timeScale, duration;
    } cases[] = {{25, 9000, 360}, {30, 9000, 300}, {1, 9000, 9000}, {7, 63000, 9000}, {29, 261000, 9000}};
    for (const auto& c : cases) {
        Mux({KeyFrame(320, 240)}, c.rate);
        const auto movie = InspectMp4(Output());
        EXPECT_EQ(movie.timeScale, c.timeScale) << c.rate;
        EXPECT_EQ(movie.tracks.at(0).timeScale, c.timeScale) << c.rate;
        EXPECT_EQ(movie.tracks.at(0).timeToSample.at(0).second, c.duration) << c.rate;
    }
}

// Without a rate from the recording, the SPS's own timing gives it (two ticks a frame), else 25;
// with one, the recording's rate holds unless the stream's is the exact rate it rounds to.
TEST_F(MuxerTest, StreamTimingGivesTheRateTheRecordingDoesNot) {
    const struct {
        const char* name;
        int32_t recordingRate;                                // 0: none
        std::optional<std::pair<uint32_t, uint32_t>> timing;  // num_units_in_tick, time_scale
        uint32_t timeScale, duration;
    } cases[] = {{"Vui30", 0, {{1, 60}}, 9000, 300},
                 {"Vui29.97", 0, {{1001, 60000}}, 90000, 3003},
                 {"NoVui", 0, std::nullopt, 9000, 360},
                 {"VuiWithoutTicks", 0, {{0, 60}}, 9000, 360},
                 {"RecordingRateFirst", 7, {{1, 60}}, 63000, 9000},
                 // NTSC: the byte says 30 (or 60), the stream 30000/1001 (or 60000/1001), which
                 // rounds to it: the stream's rate is the exact one.
                 {"Byte30StreamNtsc", 30, {{1001, 60000}}, 90000, 3003},
                 {"Byte60StreamNtsc", 60, {{1001, 120000}}, 180000, 3003},
                 {"Byte29StreamNtsc", 29, {{1001, 60000}}, 261000, 9000},
                 {"Byte25StreamNtsc", 25, {{1001, 60000}}, 9000, 360}};
    for (const auto& c : cases) {
        Sps sps = Sps::OfSize(320, 240);
        sps.timing = c.timing;
        Mux({Cat({sps.Nal(), kPps, kIdr}), kP}, c.recordingRate);
        const auto track = InspectMp4(Output()).tracks.at(0);
        EXPECT_EQ(track.timeScale, c.timeScale) << c.name;
        EXPECT_EQ(track.timeToSample.at(0).second, c.duration) << c.name;
    }
}

TEST_F(MuxerTest, OnlyIdrFramesAreSyncSamples) {
    Mux({KeyFrame(320, 240), kP, kP, Cat({kSei, kIdr}), kP});
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_TRUE(track.hasSyncTable);
    EXPECT_EQ(track.syncSamples, (std::vector<uint32_t>{1, 4}));
}

TEST_F(MuxerTest, StreamWithoutIdrFramesMarksEverySample) {
    const Bytes firstWithoutIdr = Cat({Sps::OfSize(320, 240).Nal(), kPps, kP});
    Mux({firstWithoutIdr, kP, kP});
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_FALSE(track.hasSyncTable);
    EXPECT_EQ(track.sampleSizes.size(), 3u);
}

// A damaged SPS is refused and said so: it neither makes the track nor gives it a picture size of
// its own (which would be 0, or wrapped), and the frames go on in the size they had.
TEST_F(MuxerTest, DamagedSpsIsRefused) {
    Sps damaged = Sps::OfSize(320, 240);
    damaged.pocType = 3;
    Sps wrapped = Sps::OfSize(320, 240);
    wrapped.heightMapUnitsMinus1 = 0xFFFFFFFE;
    CMp4Muxer muxer;
    muxer.Open(Output().c_str());
    for (const Bytes& f :
         {Cat({damaged.Nal(), kPps, kIdr}), KeyFrame(704, 576), kP, Cat({wrapped.Nal(), kPps, kIdr}), kP}) {
        static_cast<void>(muxer.WriteVideoFrame(f.data(), static_cast<int32_t>(f.size())));
    }
    ASSERT_TRUE(muxer.Close()) << muxer.Failure().Message();
    EXPECT_EQ(muxer.Statistics().spsRefused, 2u);
    EXPECT_EQ(muxer.Statistics().videoFramesBeforeSps, 1u);
    EXPECT_EQ(muxer.Warnings(),
              (std::vector<std::string>{
                  "2 damaged sets of picture settings were not used (they hold what H.264 does not allow)"}));
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), 4u);
    ASSERT_EQ(track.videoEntries.size(), 1u);
    EXPECT_EQ(track.entryWidth, 704);
    EXPECT_EQ(track.entryHeight, 576);
}

TEST_F(MuxerTest, FramesBeforeTheFirstSpsAreLeftOutAndTheSpsGivesTheSize) {
    const std::vector<int32_t> results = Mux({kP, kP, KeyFrame(704, 576), kP, KeyFrame(704, 576), kP});
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 1, 1, 1}));
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), 4u);
    EXPECT_EQ(track.width, 704u);
    EXPECT_EQ(track.height, 576u);
    EXPECT_EQ(track.entryWidth, 704);
}

// A frame with no start code in it holds no NAL unit: written as it is, a player would read its
// first bytes as the length of a unit that is not there. It is left out and said so, whether
// whole or in pieces; bytes that merely look like part of a start code do not make one.
TEST_F(MuxerTest, FrameWithoutANalUnitIsLeftOut) {
    const Bytes noStartCode = {0x04, 0x01, 0x00, 0x65, 0x88, 0x84, 0x00};
    const Bytes startCodeCut = {0x00, 0x00};
    const Bytes longJunk = Cat({{0x00, 0x00, 0x04, 0x01}, Bytes(151, 0xA5)});
    // In pieces, a frame whose head holds no unit is kept when a later piece does.
    const Bytes unitAfterHead = Cat({Bytes(60, 0xA5), kP});
    const MuxerStatistics statistics =
        MuxInPieces(Output(), {KeyFrame(320, 240), {0x7F}, noStartCode, kP, startCodeCut, longJunk, kP, unitAfterHead},
                    {{}, {}, {}, {}, {}, {40, 16}, {}, {30, 16}});
    EXPECT_EQ(statistics.videoFramesWithoutNalUnit, 4u);
    EXPECT_EQ(statistics.videoFramesWritten, 4u);
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes,
              (std::vector<uint32_t>{static_cast<uint32_t>(KeyFrame(320, 240).size()), static_cast<uint32_t>(kP.size()),
                                     static_cast<uint32_t>(kP.size()), static_cast<uint32_t>(unitAfterHead.size())}));

    CMp4Muxer muxer;
    muxer.Open(Output().c_str());
    for (const Bytes& f : {KeyFrame(320, 240), noStartCode, kP}) {
        static_cast<void>(muxer.WriteVideoFrame(f.data(), static_cast<int32_t>(f.size())));
    }
    ASSERT_TRUE(muxer.Close()) << muxer.Failure().Message();
    EXPECT_EQ(muxer.Warnings(),
              (std::vector<std::string>{"1 video frame held no H.264 data (no start code in it) and was left out"}));
}

// Which sample entry describes each sample, through the sample-to-chunk table.
std::vector<uint32_t> EntryOfEachSample(const InspectedTrack& track) {
    std::vector<uint32_t> entries;
    for (const SampleLocation& sample : LocateSamples(track)) entries.push_back(sample.sampleEntry);
    return entries;
}

TEST_F(MuxerTest, FrameWithAnotherPictureSizeStartsASampleEntry) {
    const Bytes otherPps = {0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB};
    const std::vector<int32_t> results =
        Mux({KeyFrame(1280, 720), kP, Cat({Sps::OfSize(704, 576).Nal(), otherPps, kIdr}), kP, KeyFrame(704, 576), kP,
             KeyFrame(1280, 720), kP});
    EXPECT_EQ(results, (std::vector<int32_t>(8, 1))) << "every frame is kept";
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), 8u);
    // A repeated SPS of the same size starts nothing; a new size starts an entry with its own
    // SPS and the PPS that came with it; the first SPS again takes up the first entry again.
    ASSERT_EQ(track.videoEntries.size(), 2u);
    const std::pair<uint32_t, uint32_t> sizes[] = {{1280, 720}, {704, 576}};
    const Bytes ppsOf[] = {kPps, otherPps};
    for (size_t i = 0; i < 2; ++i) {
        const InspectedVideoEntry& entry = track.videoEntries[i];
        EXPECT_EQ(entry.width, sizes[i].first) << i;
        EXPECT_EQ(entry.height, sizes[i].second) << i;
        const Bytes sps = Sps::OfSize(sizes[i].first, sizes[i].second).Nal();
        EXPECT_EQ(entry.sps, std::vector<Bytes>{Bytes(sps.begin() + 4, sps.end())}) << i;
        EXPECT_EQ(entry.pps, std::vector<Bytes>{Bytes(ppsOf[i].begin() + 4, ppsOf[i].end())}) << i;
        // Stated in every entry, so that no reader guesses a shape from the track header.
        EXPECT_TRUE(entry.hasPasp && entry.paspH == 1 && entry.paspV == 1) << i;
    }
    EXPECT_EQ(EntryOfEachSample(track), (std::vector<uint32_t>{1, 1, 2, 2, 2, 2, 1, 1}));
    EXPECT_EQ(track.width, 1280u) << "the track header keeps the first size";
}

// ffmpeg (and the browsers built on it) cannot open a track of more than 1024 sample entries: a
// recording whose size changes more often keeps its frames in the last entry, their own
// parameter sets telling the size.
TEST_F(MuxerTest, SampleEntriesStopAtWhatReadersOpen) {
    std::vector<Bytes> frames;
    for (uint32_t i = 0; i < 1030; ++i) frames.push_back(KeyFrame(16 * (1 + i % 100), 16 * (1 + i / 100)));
    Mux(frames);
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), 1030u);
    EXPECT_EQ(track.videoEntries.size(), 1024u);
    const std::vector<uint32_t> entries = EntryOfEachSample(track);
    EXPECT_EQ(std::vector<uint32_t>(entries.begin() + 1023, entries.end()), std::vector<uint32_t>(7, 1024));
    EXPECT_EQ(ProbeComplaints(Output()), "");
}

TEST_F(MuxerTest, SpsAfterAnSeiCreatesTheTrack) {
    const Bytes seiFirst = Cat({kSei, Sps::OfSize(320, 240).Nal(), kPps, kIdr});
    const std::vector<int32_t> results = Mux({seiFirst, KeyFrame(640, 480)});
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1}));
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_EQ(track.sampleSizes.size(), 2u);
    EXPECT_EQ(track.width, 320u);
    ASSERT_EQ(track.videoEntries.size(), 2u);
    EXPECT_EQ(track.videoEntries[1].width, 640);
}

// The pixel aspect of the SPS: pasp, and a track header as wide as the picture is shown.
TEST_F(MuxerTest, NonSquarePixelsArePassedOn) {
    const struct {
        const char* name;
        std::optional<uint32_t> idc;
        uint32_t sarWidth, sarHeight;
        bool pasp;
        uint32_t paspH, paspV, shownWidth;
    } cases[] = {{"Analogue12To11", 2, 0, 0, true, 12, 11, 768}, {"Extended4To3", 255, 4, 3, true, 4, 3, 938},
                 {"Square", 1, 0, 0, false, 0, 0, 704},          {"Unspecified", 0, 0, 0, false, 0, 0, 704},
                 {"ExtendedZero", 255, 0, 0, false, 0, 0, 704},  {"NoVui", std::nullopt, 0, 0, false, 0, 0, 704}};
    for (const auto& c : cases) {
        Sps sps = Sps::OfSize(704, 576);
        sps.aspectRatioIdc = c.idc;
        sps.sarWidth = c.sarWidth;
        sps.sarHeight = c.sarHeight;
        Mux({Cat({sps.Nal(), kPps, kIdr})});
        const auto track = InspectMp4(Output()).tracks.at(0);
        ASSERT_EQ(track.videoEntries.size(), 1u);
        EXPECT_EQ(track.videoEntries[0].hasPasp, c.pasp) << c.name;
        EXPECT_EQ(track.videoEntries[0].paspH, c.paspH) << c.name;
        EXPECT_EQ(track.videoEntries[0].paspV, c.paspV) << c.name;
        EXPECT_EQ(track.width, c.shownWidth) << c.name;
        EXPECT_EQ(track.height, 576u) << c.name;
        EXPECT_EQ(track.entryWidth, 704) << c.name;
    }
}

// ISO/IEC 14496-15: the avcC of profiles 100, 110, 122 and 144 ends with the chroma format and
// the bit depths (each behind reserved bits set to 1) and the count of SPS extensions; so does
// that of High 4:4:4 Predictive (244), whose SPS states them as well (ffmpeg writes it so).
TEST_F(MuxerTest, HighProfileConfigurationStatesTheSampleFormat) {
    const struct {
        uint32_t profile, chroma, lumaDepth, chromaDepth;
        Bytes extension;
    } cases[] = {{100, 1, 0, 0, {0xFD, 0xF8, 0xF8, 0}},
                 {110, 1, 2, 2, {0xFD, 0xFA, 0xFA, 0}},
                 {122, 2, 2, 1, {0xFE, 0xFA, 0xF9, 0}},
                 {144, 1, 0, 0, {0xFD, 0xF8, 0xF8, 0}},
                 {244, 3, 0, 0, {0xFF, 0xF8, 0xF8, 0}},
                 {66, 1, 0, 0, {}},
                 {77, 1, 0, 0, {}}};
    for (const auto& c : cases) {
        Sps sps = Sps::OfSize(320, 240);
        sps.profile = c.profile;
        sps.chromaFormatIdc = c.chroma;
        sps.bitDepthLumaMinus8 = c.lumaDepth;
        sps.bitDepthChromaMinus8 = c.chromaDepth;
        Mux({Cat({sps.Nal(), kPps, kIdr})});
        const auto track = InspectMp4(Output()).tracks.at(0);
        EXPECT_EQ(track.videoEntries.at(0).avcExtension, c.extension) << c.profile;
        EXPECT_EQ(track.avcProfile.at(0), c.profile);
    }
}

// Field pictures, one a frame given to the muxer: a field and the field of the other parity
// that follows it with the same frame number are one sample; anything else leaves a field a
// sample of its own. (The fields' picture order count type is 2: their order is decoding order.)
TEST_F(MuxerTest, ComplementaryFieldsBecomeOneSample) {
    Sps sps = Sps::OfSize(320, 240);
    sps.frameMbsOnly = 0;
    const Pps pps;
    auto field = [&](bool bottom, uint32_t frameNum, bool idr = false) {
        return FieldSlice(sps, pps, bottom, frameNum, idr);
    };
    const Bytes start = Cat({sps.Nal(), pps.Nal(), field(false, 0, true)});
    const struct {
        const char* name;
        std::vector<Bytes> frames;
        std::vector<uint32_t> samples;  // how many frames (fields) each sample holds
    } cases[] = {
        {"TopThenBottom", {start, field(true, 0), field(false, 1), field(true, 1)}, {2, 2}},
        {"ALastFieldAlone", {start, field(true, 0), field(false, 1)}, {2, 1}},
        {"TheSameParityTwice", {start, field(true, 0), field(false, 1), field(false, 2), field(true, 2)}, {2, 1, 2}},
        {"AnotherFrameNumber", {start, field(true, 0), field(false, 1), field(true, 2)}, {2, 1, 1}},
        {"BothFieldsInOneRecord", {Cat({start, field(true, 0)}), Cat({field(false, 1), field(true, 1)})}, {1, 1}},
    };
    for (const auto& c : cases) {
        Mux(c.frames);
        const auto track = InspectMp4(Output()).tracks.at(0);
        std::vector<uint32_t> expected;
        size_t next = 0;
        for (const uint32_t count : c.samples) {
            Bytes sample;
            for (uint32_t i = 0; i < count; ++i, ++next) sample = Cat({sample, c.frames[next]});
            expected.push_back(static_cast<uint32_t>(LengthPrefixed(sample).size()));
        }
        EXPECT_EQ(track.sampleSizes, expected) << c.name;
    }
}

// Frames of type 0 picture order counts: the first carries the SPS and PPS.
std::vector<Bytes> Type0Frames(const std::vector<Slice>& slices) {
    Sps sps = Sps::OfSize(320, 240);
    sps.pocType = 0;
    const Pps pps;
    std::vector<Bytes> frames;
    for (const Slice& slice : slices) {
        frames.push_back(frames.empty() ? Cat({sps.Nal(), pps.Nal(), slice.Nal(sps, pps)}) : slice.Nal(sps, pps));
    }
    return frames;
}

Slice Picture(uint32_t type, uint32_t pocLsb, bool reference) {
    Slice s;
    s.sliceType = type;
    s.pocLsb = pocLsb;
    s.nalRefIdc = reference ? 2 : 0;
    return s;
}

// I0 P3 B1 B2 P6 B4 B5 at 25 frames a second: display positions 0 3 1 2 6 4 5, a delay of one
// frame (360 ticks), offsets of (display + 1 - decoding) frames, and an edit that starts the
// presentation one frame into the media, with the first picture shown.
TEST_F(MuxerTest, ReorderedPicturesGetCompositionOffsetsAndAnEdit) {
    Mux(Type0Frames({Slice::Idr(), Picture(kSliceP, 6, true), Picture(kSliceB, 2, false), Picture(kSliceB, 4, false),
                     Picture(kSliceP, 12, true), Picture(kSliceB, 8, false), Picture(kSliceB, 10, false)}));
    const auto movie = InspectMp4(Output());
    const auto& track = movie.tracks.at(0);
    ASSERT_TRUE(track.hasCompositionOffsets);
    EXPECT_EQ(track.compositionOffsets,
              (std::vector<std::pair<uint32_t, int64_t>>{{1, 360}, {1, 1080}, {2, 0}, {1, 1080}, {2, 0}}));
    ASSERT_TRUE(track.hasEdit);
    EXPECT_EQ(track.editMediaTime, 360);
    EXPECT_EQ(track.editSegmentDuration, 7u * 360);
    EXPECT_EQ(movie.duration, 7u * 360);
}

TEST_F(MuxerTest, PicturesInDecodingOrderNeedNoOffsets) {
    Mux(Type0Frames({Slice::Idr(), Picture(kSliceP, 2, true), Picture(kSliceP, 4, false), Picture(kSliceP, 6, true)}));
    const auto track = InspectMp4(Output()).tracks.at(0);
    EXPECT_FALSE(track.hasCompositionOffsets);
    EXPECT_FALSE(track.hasEdit);
}

TEST_F(MuxerTest, PpsBeforeAnySpsIsNotAddedButTheFirstOneAfterIs) {
    const Bytes otherPps = {0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB};
    Mux({otherPps, Cat({Sps::OfSize(320, 240).Nal(), kPps, kIdr}), Cat({otherPps, kP})});
    const auto track = InspectMp4(Output()).tracks.at(0);
    ASSERT_EQ(track.pps.size(), 1u);
    EXPECT_EQ(track.pps[0], Bytes(kPps.begin() + 4, kPps.end()));
}

// A frame too large to hold whole comes in pieces; wherever the pieces begin, a start code cut in
// two, a start code without a unit behind it at the frame's end, or units of no bytes, the
// sample and its sync mark are those of the frame handed over whole, and those an Annex-B to
// length-prefixed rewriting of the frame gives.
TEST_F(MuxerTest, AFrameInPiecesGivesTheSampleItGivesWhole) {
    const Bytes parameterSets = Cat({Sps::OfSize(320, 240).Nal(), kPps});
    const Bytes first = Cat({parameterSets, kSei, Filler(9), kIdr, Filler(21), kP, {0, 0, 0, 1}});
    // Bytes in front of the first start code, two start codes in a row, the IDR slice late.
    const Bytes later = Cat({{0x55, 0, 0}, kSei, {0, 0, 0, 1}, Filler(30), kIdr, Filler(6), {0, 0, 0}});
    // Three-byte start codes, zeros in front of start codes (which belong to no unit), a start
    // code whose unit's header is a zero byte.
    auto threeBytes = [](const Bytes& unit) { return Bytes(unit.begin() + 1, unit.end()); };
    const Bytes coded = Cat({{0, 0, 0, 1, 0x09, 0xF0},
                             threeBytes(kSei),
                             {0, 0, 0, 0},
                             threeBytes(Filler(12)),
                             {0, 0, 1, 0},
                             threeBytes(kIdr),
                             {0, 0},
                             threeBytes(Filler(9)),
                             {0, 0, 0}});
    struct FrameCase {
        const char* name;
        std::vector<Bytes> frames;  // the last one goes in pieces
        size_t smallestHead;        // the parameter sets must lie in the head
    };
    for (const FrameCase& c : {FrameCase{"first", {first}, parameterSets.size()}, FrameCase{"later", {first, later}, 1},
                               FrameCase{"three-byte codes", {first, coded}, 5}}) {
        const Bytes& frame = c.frames.back();
        std::vector<Handover> whole(c.frames.size());
        MuxInPieces(Output(), c.frames, whole);
        const auto reference = InspectMp4(Output()).tracks.at(0);
        const Bytes expected = testing::ReadSample(Output(), reference, c.frames.size() - 1);
        ASSERT_EQ(expected, LengthPrefixed(frame)) << c.name;
        for (size_t head = c.smallestHead; head < frame.size(); ++head) {
            for (size_t piece : {1, 5, 64}) {
                std::vector<Handover> how = whole;
                how.back() = {head, piece};
                const std::string path = m_dir / "pieces.mp4";
                MuxInPieces(path, c.frames, how);
                const auto track = InspectMp4(path).tracks.at(0);
                const std::string label =
                    std::string(c.name) + ", head " + std::to_string(head) + ", pieces of " + std::to_string(piece);
                ASSERT_EQ(testing::ReadSample(path, track, c.frames.size() - 1), expected) << label;
                ASSERT_EQ(track.syncSamples, reference.syncSamples) << label;
            }
        }
    }
}

// A frame whose rest never came is taken back whole: the file is the one written without it.
TEST_F(MuxerTest, AFrameGivenUpAfterItsHeadLeavesNoTrace) {
    const Bytes big = Cat({kP, Filler(5000)});
    const std::vector<Bytes> withBig = {KeyFrame(320, 240), kP, big, kP, big};
    const std::vector<Handover> givenUp = {{}, {}, {2000, 0, true}, {}, {1000, 0, true}};
    const std::string without = m_dir / "without.mp4";
    MuxInPieces(without, {KeyFrame(320, 240), kP, kP}, std::vector<Handover>(3));

    const MuxerStatistics statistics = MuxInPieces(Output(), withBig, givenUp);

    EXPECT_EQ(ReadFileBytes(Output()), ReadFileBytes(without));
    EXPECT_EQ(statistics.videoFramesWritten, 3u);
}

// The last frame of a reordered stream given up after its head takes its composition offset
// with it: the offsets and the edit count exactly the samples kept.
TEST_F(MuxerTest, AReorderedFrameGivenUpTakesItsCompositionOffsetWithIt) {
    const std::vector<Bytes> frames =
        Type0Frames({Slice::Idr(), Picture(kSliceP, 6, true), Picture(kSliceB, 2, false), Picture(kSliceB, 4, false),
                     Picture(kSliceP, 12, true), Picture(kSliceB, 8, false), Picture(kSliceB, 10, false)});
    const std::string without = m_dir / "without.mp4";
    MuxInPieces(without, {frames.begin(), frames.end() - 1}, std::vector<Handover>(frames.size() - 1));
    ASSERT_TRUE(InspectMp4(without).tracks.at(0).hasCompositionOffsets);

    std::vector<Handover> lastGivenUp(frames.size());
    lastGivenUp.back() = {frames.back().size() - 1, 0, true};
    MuxInPieces(Output(), frames, lastGivenUp);

    EXPECT_EQ(ReadFileBytes(Output()), ReadFileBytes(without));
}

TEST_F(MuxerTest, AFrameInPiecesBeforeTheFirstSpsIsLeftOut) {
    const MuxerStatistics statistics =
        MuxInPieces(Output(), {Cat({kP, Filler(300)}), KeyFrame(320, 240), kP}, {{100, 50}, {}, {}});
    EXPECT_EQ(statistics.videoFramesBeforeSps, 1u);
    EXPECT_EQ(statistics.videoFramesWritten, 2u);
    EXPECT_EQ(
        InspectMp4(Output()).tracks.at(0).sampleSizes,
        (std::vector<uint32_t>{static_cast<uint32_t>(KeyFrame(320, 240).size()), static_cast<uint32_t>(kP.size())}));
}

// Settings whose diagnostics are appended to `diagnostics`.
MuxerSettings Telling(std::string& diagnostics) {
    MuxerSettings settings;
    settings.diagnostic = [&diagnostics](const std::string& text) { diagnostics += text; };
    return settings;
}

TEST_F(MuxerTest, RefusedCallsPrintTheirDiagnostics) {
    std::string diagnostics;
    CMp4Muxer closed(Telling(diagnostics));
    const Bytes frame = KeyFrame(320, 240);
    EXPECT_EQ(closed.WriteVideoFrame(nullptr, 10), -1);
    EXPECT_EQ(closed.WriteVideoFrame(frame.data(), 0), -1);
    EXPECT_EQ(closed.WriteVideoFrame(frame.data(), static_cast<int32_t>(frame.size())), -1);
    EXPECT_EQ(closed.WriteVideoFrame(frame.data(), static_cast<int32_t>(frame.size())), -1);
    EXPECT_EQ(diagnostics, "ERROR:Create file failed!ERROR:Create file failed!");
}

TEST_F(MuxerTest, OverlongOutputPathCreatesNoFile) {
    const std::string longPath = (m_dir.Path() / std::string(260, 'x')).string() + ".mp4";
    std::string diagnostics;
    CMp4Muxer muxer(Telling(diagnostics));
    muxer.Open(longPath.c_str());
    EXPECT_EQ(diagnostics, "ERROR:Open file fialed.\n");
    EXPECT_FALSE(muxer.IsOpen());
    EXPECT_FALSE(muxer.Close());
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

// Whichever step gave the file up tells why in its own terms, and the muxer passes them on: the
// conversion's result, and the batch that acts on its code, get the very cause.
TEST_F(MuxerTest, AFailureKeepsTheCauseOfTheStepThatFailed) {
    const struct {
        const char* name;
        std::string path;
        bool stopBeforeClose;
        StatusCode code;
        int errorNumber;
        const char* words;  // in the message
    } cases[] = {
        {"a name longer than the file system takes", (m_dir.Path() / std::string(260, 'x')).string() + ".mp4", false,
         StatusCode::TooLong, ENAMETOOLONG, "File name too long"},
        {"a folder that is not there", m_dir / "missing/out.mp4", false, StatusCode::NotFound, ENOENT,
         "No such file or directory"},
        {"no output path", "", false, StatusCode::Refused, 0, "no output path"},
        {"a stop before the file is complete", Output(), true, StatusCode::Stopped, 0, "stopped"},
    };
    const Bytes frame = KeyFrame(320, 240);
    for (const auto& c : cases) {
        std::stop_source stop;
        MuxerSettings settings;
        settings.stop = stop.get_token();
        CMp4Muxer muxer(settings);
        muxer.Open(c.path.c_str());
        static_cast<void>(muxer.WriteVideoFrame(frame.data(), static_cast<int32_t>(frame.size())));  // as it may
        if (c.stopBeforeClose) stop.request_stop();
        EXPECT_FALSE(muxer.Close()) << c.name;
        const Status& failure = muxer.Failure();
        EXPECT_EQ(failure.Code(), c.code) << c.name << ": " << failure.Message();
        EXPECT_EQ(failure.ErrorNumber(), c.errorNumber) << c.name;
        EXPECT_NE(failure.Message().find(c.words), std::string::npos) << c.name << ": " << failure.Message();
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));

    CMp4Muxer neverOpened;
    EXPECT_FALSE(neverOpened.Close());
    EXPECT_EQ(neverOpened.Failure().Code(), StatusCode::Refused) << neverOpened.Failure().Message();
}

// A finished file that a stop keeps from its place says so, and one that is gone says that.
TEST_F(MuxerTest, AFinishedFileTellsWhyItWasNotPutInPlace) {
    CMp4Muxer muxer;
    muxer.Open(Output().c_str());
    const Bytes frame = KeyFrame(320, 240);
    static_cast<void>(muxer.WriteVideoFrame(frame.data(), static_cast<int32_t>(frame.size())));  // a sample
    ASSERT_TRUE(muxer.Finish()) << muxer.Failure().Message();
    FinishedMp4 finished = muxer.TakeFinished();
    std::stop_source stop;
    stop.request_stop();

    EXPECT_FALSE(finished.PutInPlace(stop.get_token()));
    EXPECT_EQ(finished.Failure().Code(), StatusCode::Stopped) << finished.Failure().Message();
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_FALSE(finished.PutInPlace());
    EXPECT_EQ(finished.Failure().Code(), StatusCode::Refused) << finished.Failure().Message();
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

TEST_F(MuxerTest, NoVideoLeavesTheMovieTimeScaleAlone) {
    CMp4Muxer muxer;
    muxer.Open(Output().c_str());
    ASSERT_TRUE(muxer.Close());
    const auto movie = InspectMp4(Output());
    EXPECT_TRUE(movie.tracks.empty());
    EXPECT_EQ(movie.timeScale, 1000u);
}

}  // namespace
}  // namespace vardel
