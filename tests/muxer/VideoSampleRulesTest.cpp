// The one decision of what becomes of each video frame in the H.264 track. The muxer and the
// survey are held to the files they make elsewhere; here stand the decisions that neither shows
// whole: which earlier sample entry a picture size goes back to, where entries run out, and what a
// frame in pieces or a track that could not be made changes.
#include "muxer/VideoSampleRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/H264Units.h"
#include "support/PpsBuilder.h"
#include "support/SliceBuilder.h"
#include "support/SpsBuilder.h"

namespace vardel {
namespace {

using namespace testing;  // the H.264 units
using Fate = VideoSampleRules::Fate;
using Step = VideoSampleRules::Step;

struct Frame {
    Bytes bytes;
    bool inPieces = false;
};

struct Decided {
    std::vector<Fate> fates;
    std::vector<bool> releases;  // the field held before became a sample of its own
    std::vector<std::vector<Step>> steps;
    std::vector<std::vector<uint32_t>> entries;  // of the EarlierEntry steps
};

Decided Decide(VideoSampleRules& rules, const std::vector<Frame>& frames) {
    Decided decided;
    std::vector<NalUnit> units;
    for (const Frame& frame : frames) {
        FindNalUnits(frame.bytes.data(), static_cast<int32_t>(frame.bytes.size()), units);
        const VideoSampleRules::Decision decision = rules.Frame(units, frame.inPieces);
        decided.fates.push_back(decision.fate);
        decided.releases.push_back(decision.releasesHeldField);
        decided.steps.emplace_back();
        decided.entries.emplace_back();
        for (const VideoSampleRules::ParameterSet& set : decision.parameterSets) {
            decided.steps.back().push_back(set.step);
            if (set.step == Step::EarlierEntry) decided.entries.back().push_back(set.entry);
        }
    }
    return decided;
}

struct FateCase {
    const char* name;
    std::vector<Frame> frames;
    std::vector<Fate> fates;
    std::vector<bool> releases;
};

TEST(VideoSampleRulesTest, DecidesEachFramesFate) {
    Sps interlaced = Sps::OfSize(320, 240);
    interlaced.frameMbsOnly = 0;
    const Pps pps;
    auto field = [&](bool bottom, uint32_t frameNum) { return Frame{FieldSlice(interlaced, pps, bottom, frameNum)}; };
    const Frame start{Cat({interlaced.Nal(), pps.Nal(), FieldSlice(interlaced, pps, false, 0, true)})};
    const Frame key{KeyFrame(320, 240)};
    const Frame p{kP};
    const Frame junk{{1, 2, 3}};
    const Fate before = Fate::LeftOutBeforeSps;
    const Fate noUnit = Fate::LeftOutWithoutNalUnit;
    const Fate sample = Fate::Sample;
    const Fate first = Fate::FirstField;
    const Fate second = Fate::SecondField;
    const std::vector<FateCase> cases = {
        {"FramesBeforeTheFirstSps", {p, junk, key, p}, {before, before, sample, sample}, {false, false, false, false}},
        {"NoNalUnitOnceTheTrackIsMade", {key, junk, p}, {sample, noUnit, sample}, {false, false, false}},
        {"AFieldPair", {start, field(true, 0)}, {first, second}, {false, false}},
        {"TheSameParityTwice", {start, field(false, 1), field(true, 1)}, {first, first, second}, {false, true, false}},
        // A frame without units passes the held field by: the pair is still made.
        {"JunkBetweenTheFields", {start, junk, field(true, 0)}, {first, noUnit, second}, {false, false, false}},
        // A frame in pieces is never held back, nor paired: the field before it stands alone.
        {"AFieldInPieces", {start, {field(true, 0).bytes, true}}, {first, sample}, {false, true}},
        {"AFrameInPiecesWithoutAUnitInItsHead",
         {key, {Bytes(64, 0xA5), true}, {Filler(100), true}},
         {sample, sample, sample},
         {false, false, false}},
    };
    for (const FateCase& c : cases) {
        VideoSampleRules rules;
        const Decided decided = Decide(rules, c.frames);
        EXPECT_EQ(decided.fates, c.fates) << c.name;
        EXPECT_EQ(decided.releases, c.releases) << c.name;
    }
}

// A frame in pieces whose head holds no unit stands only if its rest holds one; one whose head
// holds a unit stands either way.
TEST(VideoSampleRulesTest, AFrameInPiecesStandsWithAUnitAnywhereInIt) {
    for (const bool unitInHead : {false, true}) {
        for (const bool unitInRest : {false, true}) {
            VideoSampleRules rules;
            std::vector<NalUnit> units;
            const Bytes key = KeyFrame(320, 240);
            FindNalUnits(key.data(), static_cast<int32_t>(key.size()), units);
            static_cast<void>(rules.Frame(units, false));
            const Bytes head = unitInHead ? kP : Bytes(64, 0xA5);
            FindNalUnits(head.data(), static_cast<int32_t>(head.size()), units);
            const VideoSampleRules::Decision decision = rules.Frame(units, true);
            EXPECT_EQ(decision.fate, Fate::Sample);
            EXPECT_EQ(decision.needsUnitInRest, !unitInHead);
            const Fate whole = unitInHead || unitInRest ? Fate::Sample : Fate::LeftOutWithoutNalUnit;
            EXPECT_EQ(rules.WholeFrame(unitInRest), whole) << unitInHead << unitInRest;
        }
    }
}

TEST(VideoSampleRulesTest, EachPictureSizeHasASampleEntry) {
    Sps damaged = Sps::OfSize(320, 240);
    damaged.spsId = 40;  // H.264 allows up to 31
    Sps renamed = Sps::OfSize(320, 240);
    renamed.spsId = 3;
    VideoSampleRules rules;
    const Decided decided = Decide(rules, {{KeyFrame(320, 240)},
                                           {KeyFrame(176, 144)},
                                           {Cat({damaged.Nal(), kP})},
                                           {KeyFrame(320, 240)},
                                           {Cat({renamed.Nal(), kP})},  // the size in use: no entry of its own
                                           {KeyFrame(176, 144)}});
    const std::vector<std::vector<Step>> steps = {
        {Step::StartsTrack, Step::Pps},  {Step::NewEntry, Step::Pps}, {Step::SpsRefused},
        {Step::EarlierEntry, Step::Pps}, {Step::SameEntry},           {Step::EarlierEntry, Step::Pps}};
    EXPECT_EQ(decided.steps, steps);
    EXPECT_EQ(decided.entries, (std::vector<std::vector<uint32_t>>{{}, {}, {}, {1}, {}, {2}}));
}

// Players refuse a track of more than 1024 sample entries: a size after that keeps the entry in
// use, and a size seen before still goes back to its own.
TEST(VideoSampleRulesTest, SampleEntriesEndAtWhatPlayersRead) {
    VideoSampleRules rules;
    std::vector<Frame> frames;
    for (uint32_t i = 0; i < 1025; ++i) frames.push_back({Sps::OfSize(16 + 16 * (i % 64), 16 + 16 * (i / 64)).Nal()});
    frames.push_back({Sps::OfSize(16, 16).Nal()});
    const Decided decided = Decide(rules, frames);
    EXPECT_EQ(decided.steps.at(1023), std::vector<Step>{Step::NewEntry});
    EXPECT_EQ(decided.steps.at(1024), std::vector<Step>{Step::SameEntry});
    EXPECT_EQ(decided.steps.at(1025), std::vector<Step>{Step::EarlierEntry});
    EXPECT_EQ(decided.entries.at(1025), std::vector<uint32_t>{1});
}

// The writer refused the track: the frames after are left out as before the first SPS, and a
// field of the frame that would have made it waits for nothing.
TEST(VideoSampleRulesTest, ATrackThatCouldNotBeMadeStoresNothing) {
    Sps interlaced = Sps::OfSize(320, 240);
    interlaced.frameMbsOnly = 0;
    const Pps pps;
    VideoSampleRules rules;
    EXPECT_EQ(Decide(rules, {{Cat({interlaced.Nal(), pps.Nal(), FieldSlice(interlaced, pps, false, 0, true)})}}).fates,
              std::vector<Fate>{Fate::FirstField});
    rules.TrackRefused();
    const Decided decided = Decide(rules, {{FieldSlice(interlaced, pps, true, 0)}, {KeyFrame(320, 240)}, {{1, 2, 3}}});
    EXPECT_EQ(decided.fates, std::vector<Fate>(3, Fate::LeftOutBeforeSps));
    EXPECT_EQ(decided.steps.at(1), (std::vector<Step>{Step::Ignored, Step::Pps}));
    EXPECT_FALSE(rules.ReleaseHeldField());
}

}  // namespace
}  // namespace vardel
