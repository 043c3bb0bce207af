// Streams as cameras' encoders write them, not only as recorders store libx264's: start codes of
// both lengths, and the same checks by several readers (ffmpeg against the raw stream, GStreamer,
// the decoder configuration taken apart).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "support/AnnexB.h"
#include "support/GStreamerOracle.h"
#include "support/H264Units.h"
#include "support/InfoAgreement.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/SliceBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A raw stream of openh264 through GStreamer, cached like libx264's.
std::string OpenH264Stream(const std::string& encoderOptions, int frames) {
    return CachedFixture(
        "openh264-" + std::to_string(frames) + "-" + encoderOptions + ".h264", [&](const std::string& path) {
            const CommandResult run =
                Run({"sh", "-c",
                     "gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(frames) +
                         " pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 ! openh264enc " +
                         encoderOptions + " ! video/x-h264,stream-format=byte-stream ! filesink location=\"$0\"",
                     path});
            if (run.exitStatus != 0) throw std::runtime_error("openh264enc failed: " + run.err);
        });
}

// The units of one type in a raw stream, each from its header byte, as the stream has them.
std::vector<Bytes> UnitsOfType(const Bytes& stream, int type) {
    std::vector<Bytes> units;
    for (const AccessUnit& unit : SplitAccessUnits(stream)) {
        const Bytes sample = LengthPrefixed(unit.bytes);
        for (size_t at = 0; at + 4 < sample.size();) {
            const size_t size =
                size_t{sample[at]} << 24 | size_t{sample[at + 1]} << 16 | size_t{sample[at + 2]} << 8 | sample[at + 3];
            if ((sample[at + 4] & 0x1F) == type) {
                Bytes nal(sample.begin() + static_cast<long>(at + 4),
                          sample.begin() + static_cast<long>(at + 4 + size));
                if (std::find(units.begin(), units.end(), nal) == units.end()) units.push_back(nal);
            }
            at += 4 + size;
        }
    }
    return units;
}

struct EncoderCase {
    const char* name;
    std::function<std::string()> stream;  // the raw stream's path
    size_t threeByteCodes;                // at least this many in the stream
};

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class StartCodeTest : public ::testing::TestWithParam<EncoderCase> {};

// The access units go into the recording with the start codes the encoder wrote: each unit
// becomes a unit of the sample, the parameter sets the decoder configuration, and the pictures
// decode to those of the raw stream.
TEST_P(StartCodeTest, EveryUnitIsFoundWhateverItsStartCode) {
    const std::string stream = GetParam().stream();
    const Bytes raw = ReadFileBytes(stream);
    const std::vector<AccessUnit> units = SplitAccessUnits(raw, StartCodeForm::AsCoded);
    size_t threeByteCodes = 0;
    for (size_t i = 0; i + 3 < raw.size(); ++i) {
        if (raw[i] == 0 && raw[i + 1] == 0 && raw[i + 2] == 1 && (i == 0 || raw[i - 1] != 0)) ++threeByteCodes;
    }
    ASSERT_GE(threeByteCodes, GetParam().threeByteCodes);

    TempDir dir;
    WriteFileBytes(dir / "cam.264", BuildRecording(units, Bytes(units.size() * 320, 0xD5), 25, RecordingLayout{}));
    const CommandResult run = Vardel({"-q", dir / "cam.264"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const InspectedTrack track = InspectMp4(dir / "cam.mp4").tracks.at(0);
    EXPECT_EQ(track.sps, UnitsOfType(raw, 7));
    EXPECT_EQ(track.pps, UnitsOfType(raw, 8));
    ASSERT_EQ(track.sampleSizes.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_TRUE(ReadSample(dir / "cam.mp4", track, i) == LengthPrefixed(units[i].bytes)) << "frame " << i;
    }
    EXPECT_EQ(ProbeComplaints(dir / "cam.mp4"), "");
    EXPECT_EQ(DecodedFrameHashes(dir / "cam.mp4"), DecodedFrameHashes(stream, "h264"));
    const GStreamerPlayback played = PlayWithGStreamer(dir / "cam.mp4");
    EXPECT_EQ(played.exitStatus, 0) << played.complaints;
    EXPECT_EQ(played.complaints, "");
    EXPECT_EQ(played.pictureTimes.size(), units.size());
    // A browser plays those with three-byte start codes through, and seeks into them.
    if (GetParam().threeByteCodes == 0) return;
    const CommandResult page = testing::Run({VARDEL_BROWSER_SCRIPT, "play.html", dir / "cam.mp4", "seek=1.2"});
    ASSERT_EQ(page.exitStatus, 0) << page.err;
    EXPECT_NE(page.out.find("\"error\":null"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("\"width\":320"), std::string::npos) << page.out;
}

// What --info says of each encoder's stream is what its conversion stores.
TEST_P(StartCodeTest, InfoCountsWhatTheConversionStores) {
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(GetParam().stream()), StartCodeForm::AsCoded);
    TempDir dir;
    WriteFileBytes(dir / "cam.264", BuildRecording(units, Bytes(units.size() * 320, 0xD5), 25, RecordingLayout{}));
    ExpectInfoAgreesWithConversion(dir / "cam.264", dir.Path().string(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, StartCodeTest,
    ::testing::Values(
        // libx264 writes the first unit of a picture, the SPS and the PPS behind four bytes, every
        // other unit (the SEI, the slices after the first) behind three.
        EncoderCase{"Libx264FourSlices",
                    [] {
                        return X264Stream({"-t", "2", "-g", "25", "-x264-params", "repeat-headers=1:slices=4"});
                    },
                    100},
        EncoderCase{
            "Libx264AccessUnitDelimiters",
            [] {
                return X264Stream({"-t", "2", "-g", "25", "-bf", "2", "-x264-params", "repeat-headers=1:aud=1"});
            },
            40},
        EncoderCase{"OpenH264", [] { return OpenH264Stream("gop-size=25", 50); }, 0},
        EncoderCase{"OpenH264Slices", [] { return OpenH264Stream("gop-size=25 slice-mode=n-slices num-slices=3", 50); },
                    0}),
    [](const auto& test) { return std::string(test.param.name); });

// The sync samples (1-based) of the video track of an MP4 file; every sample without a table.
std::vector<uint32_t> SyncSamples(const std::string& mp4) {
    const InspectedMovie movie = InspectMp4(mp4);
    const InspectedTrack& video = *std::find_if(movie.tracks.begin(), movie.tracks.end(),
                                                [](const InspectedTrack& t) { return t.handler == "vide"; });
    if (video.hasSyncTable) return video.syncSamples;
    std::vector<uint32_t> all(video.sampleSizes.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i + 1);
    return all;
}

// x264's streams with one IDR picture and then recovery points, and B-frames: an open group of
// pictures, intra refresh. A browser that seeks to a recovery point of these fails on the
// pictures after it (as it does in ffmpeg's own MP4 files of them): IDR pictures alone are sync
// samples, and the pictures decode as the raw stream's.
TEST(SyncSamples, StreamsWithReorderedPicturesStartAtIdrPicturesOnly) {
    for (const std::string params : {"open-gop=1:keyint=25", "intra-refresh=1:keyint=25", "keyint=25"}) {
        const std::string stream = X264Stream({"-t", "4", "-bf", "2", "-x264-params", params});
        const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
        std::vector<uint32_t> idr;
        for (size_t i = 0; i < units.size(); ++i) {
            if (units[i].isIdr) idr.push_back(static_cast<uint32_t>(i + 1));
        }
        TempDir dir;
        WriteFileBytes(dir / "cam.264", BuildRecording(units, {}, 25, RecordingLayout{}));
        ASSERT_EQ(Vardel({"-q", dir / "cam.264"}).exitStatus, 0) << params;
        EXPECT_EQ(SyncSamples(dir / "cam.mp4"), idr) << params;
        EXPECT_EQ(DecodedFrameHashes(dir / "cam.mp4"), DecodedFrameHashes(stream, "h264")) << params;
    }
}

// A stream as many cameras write it: P pictures only, an IDR picture first and then I pictures
// with a recovery point instead of IDR pictures. Written by the H.264 syntax itself (no encoder
// here writes it): I_PCM pictures that carry their number as eight bars, P pictures of skipped
// macroblocks that repeat it. Every I picture is a sync sample, and a browser that seeks
// anywhere shows the picture of that time.
TEST(SyncSamples, IPicturesWithARecoveryPointAreSyncSamples) {
    Sps sps;
    sps.widthMbsMinus1 = 7;  // 128 x 32: a macroblock a bar, two rows
    sps.heightMapUnitsMinus1 = 1;
    sps.maxNumRefFrames = 1;
    const Pps pps;
    const Bytes recoveryPoint = {0, 0, 0, 1, 0x06, 0x06, 0x01, 0xC4, 0x80};  // frame count 0, exact match
    std::vector<AccessUnit> units;
    Bytes raw;
    for (uint32_t k = 0; k < 50; ++k) {
        Slice slice;
        slice.frameNum = k % 16;
        AccessUnit unit;
        if (k % 10 == 0) {
            slice.idr = k == 0;
            slice.nalRefIdc = 3;
            slice.sliceType = kSliceI;
            for (int row = 0; row < 2; ++row) {
                for (uint32_t bit = 0; bit < 8; ++bit) slice.pcmLuma.push_back((k >> bit & 1) != 0 ? 235 : 16);
            }
            unit.bytes =
                k == 0 ? Cat({sps.Nal(), pps.Nal(), slice.Nal(sps, pps)}) : Cat({recoveryPoint, slice.Nal(sps, pps)});
            unit.isIdr = k == 0;
        } else {
            slice.skipped = 16;
            unit.bytes = slice.Nal(sps, pps);
        }
        raw.insert(raw.end(), unit.bytes.begin(), unit.bytes.end());
        units.push_back(unit);
    }
    TempDir dir;
    WriteFileBytes(dir / "raw.h264", raw);
    WriteFileBytes(dir / "cam.264", BuildRecording(units, {}, 25, RecordingLayout{}));
    ASSERT_EQ(Vardel({"-q", dir / "cam.264"}).exitStatus, 0);
    EXPECT_EQ(SyncSamples(dir / "cam.mp4"), (std::vector<uint32_t>{1, 11, 21, 31, 41}));
    EXPECT_EQ(DecodedFrameHashes(dir / "cam.mp4"), DecodedFrameHashes(dir / "raw.h264", "h264"));
    EXPECT_EQ(PlayWithGStreamer(dir / "cam.mp4").complaints, "");

    const CommandResult page = testing::Run({VARDEL_BROWSER_SCRIPT, "frames.html", dir / "cam.mp4", "fps=25&count=50"});
    ASSERT_EQ(page.exitStatus, 0) << page.err;
    EXPECT_NE(page.out.find("\"error\":null"), std::string::npos) << page.out;
    std::string expected = "\"seeked\":[";
    // Appended: GCC 12 at -O3 takes "," + a temporary string for an overlapping copy
    // (-Wrestrict), which it is not.
    for (int k = 0; k < 50; ++k) expected.append(k == 0 ? "" : ",").append(std::to_string(k / 10 * 10));
    EXPECT_NE(page.out.find(expected + "]"), std::string::npos) << page.out;
}

// Interlaced video from analogue cameras, coded as field pairs with one field per record. Written
// by the H.264 syntax itself (no encoder here writes field pictures): I_PCM fields, 128 x 16 each,
// whose frame carries its number as eight bars. The two fields of a frame are one sample, lasting
// one frame: the pictures last as long as the sound, and decode as the raw stream does.
TEST(FieldPictures, TheTwoFieldsOfAFrameAreOneSample) {
    Sps sps;
    sps.widthMbsMinus1 = 7;
    sps.heightMapUnitsMinus1 = 0;  // a field is one row of macroblocks, a frame two
    sps.frameMbsOnly = 0;
    sps.maxNumRefFrames = 2;
    const Pps pps;
    const uint32_t frames = 50;
    std::vector<AccessUnit> fields;
    std::vector<Bytes> pairs;
    Bytes raw;
    for (uint32_t k = 0; k < frames; ++k) {
        Bytes pair;
        for (const bool bottom : {false, true}) {
            Slice slice;
            slice.idr = k == 0 && !bottom;
            slice.nalRefIdc = 3;
            slice.sliceType = kSliceI;
            slice.frameNum = k % 16;
            slice.fieldPic = true;
            slice.bottomField = bottom;
            for (uint32_t bit = 0; bit < 8; ++bit) slice.pcmLuma.push_back((k >> bit & 1) != 0 ? 235 : 16);
            AccessUnit field;
            field.bytes = slice.idr ? Cat({sps.Nal(), pps.Nal(), slice.Nal(sps, pps)}) : slice.Nal(sps, pps);
            field.isIdr = slice.idr;
            pair.insert(pair.end(), field.bytes.begin(), field.bytes.end());
            fields.push_back(field);
        }
        raw.insert(raw.end(), pair.begin(), pair.end());
        pairs.push_back(pair);
    }
    TempDir dir;
    WriteFileBytes(dir / "raw.h264", raw);
    RecordingLayout layout;
    layout.frameRate = 25;  // frames a second, as the recorder states it: fifty fields
    WriteFileBytes(dir / "cam.264", BuildRecording(fields, Bytes(frames * 320, 0xD5), 50, layout));
    const CommandResult run = Vardel({"-q", dir / "cam.264"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const InspectedMovie movie = InspectMp4(dir / "cam.mp4");
    const InspectedTrack& video = *std::find_if(movie.tracks.begin(), movie.tracks.end(),
                                                [](const InspectedTrack& t) { return t.handler == "vide"; });
    EXPECT_EQ(video.entryHeight, 32);
    ASSERT_EQ(video.sampleSizes.size(), frames);
    for (uint32_t k = 0; k < frames; ++k)
        EXPECT_TRUE(ReadSample(dir / "cam.mp4", video, k) == LengthPrefixed(pairs[k])) << k;
    EXPECT_EQ(SyncSamples(dir / "cam.mp4"), (std::vector<uint32_t>{1}));
    const CommandResult durations = testing::Run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", dir / "cam.mp4"});
    EXPECT_NE(durations.out.find("video,2.000000\n"), std::string::npos) << durations.out;
    EXPECT_NE(durations.out.find("audio,2.000000\n"), std::string::npos) << durations.out;
    EXPECT_EQ(DecodedFrameHashes(dir / "cam.mp4"), DecodedFrameHashes(dir / "raw.h264", "h264"));
    const GStreamerPlayback played = PlayWithGStreamer(dir / "cam.mp4");
    EXPECT_EQ(played.complaints, "");
    EXPECT_EQ(played.pictureTimes.size(), frames);

    const CommandResult page = testing::Run({VARDEL_BROWSER_SCRIPT, "frames.html", dir / "cam.mp4", "fps=25&count=50"});
    ASSERT_EQ(page.exitStatus, 0) << page.err;
    std::string expected = "\"seeked\":[";
    // Appended, not "," + a temporary string (see above).
    for (uint32_t k = 0; k < frames; ++k) expected.append(k == 0 ? "" : ",").append(std::to_string(k));
    EXPECT_NE(page.out.find(expected + "]"), std::string::npos) << page.out;
    // --info counts the field pairs as the pictures stored.
    fs::create_directory(dir.Path() / "described");
    ExpectInfoAgreesWithConversion(dir / "cam.264", dir / "described", "field pictures");
}

// NTSC: the media headers say 30 frames a second, the stream's own timing 30000/1001, which
// rounds to it. The pictures last the stream's exact 1001/30000 s, as long as the sound: at 30
// they would run 3.6 s an hour ahead of it.
TEST(NtscRate, PicturesLastAsLongAsTheSound) {
    const std::string stream =
        X264Stream({"-t", "20.02", "-r", "30000/1001", "-g", "60", "-x264-params", "repeat-headers=1"});
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    ASSERT_EQ(units.size(), 600u);
    RecordingLayout layout;
    layout.frameRate = 30;
    TempDir dir;
    WriteFileBytes(dir / "cam.264", BuildRecording(units, Bytes(160160, 0xD5), 30000.0 / 1001, layout));
    ASSERT_EQ(Vardel({"-q", dir / "cam.264"}).exitStatus, 0);
    const ProbedStream video = ProbeStream(dir / "cam.mp4", 0);
    EXPECT_EQ(video.timeBase, "1/90000");
    ASSERT_EQ(video.packets.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(video.packets[i].pts, static_cast<int64_t>(i) * 3003) << i;
    const CommandResult durations = testing::Run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", dir / "cam.mp4"});
    EXPECT_EQ(durations.out, "video,20.020000\naudio,20.020000\n");
    // GStreamer shows the last picture 599 frames of 1001/30000 s in.
    const GStreamerPlayback played = PlayWithGStreamer(dir / "cam.mp4");
    ASSERT_EQ(played.pictureTimes.size(), units.size());
    EXPECT_EQ(played.pictureTimes.back(), 599LL * 1001 * 1000000000 / 30000);
}

// A recording that starts in the middle of a group of pictures (a recorder's pre-alarm buffer, a
// file split by size): the frames before its first SPS are left out, and the pictures after them
// start as late as the recording has them, in step with the sound from its start, for ffmpeg and
// GStreamer alike.
TEST(LateSps, PicturesStartWhereTheRecordingHasThem) {
    const std::vector<AccessUnit> stream = SplitAccessUnits(
        ReadFileBytes(X264Stream({"-t", "2", "-g", "25", "-sc_threshold", "0", "-x264-params", "repeat-headers=1"})));
    const std::vector<AccessUnit> video(stream.begin() + 5, stream.end());  // 20 frames before the next SPS
    TempDir dir;
    WriteFileBytes(dir / "cam.264", BuildRecording(video, Bytes(video.size() * 320, 0xD5), 25, RecordingLayout{}));
    const CommandResult run = Vardel({"-q", dir / "cam.264"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const InspectedMovie movie = InspectMp4(dir / "cam.mp4");
    const InspectedTrack& track = *std::find_if(movie.tracks.begin(), movie.tracks.end(),
                                                [](const InspectedTrack& t) { return t.handler == "vide"; });
    EXPECT_EQ(track.sampleSizes.size(), video.size() - 20);
    EXPECT_EQ(track.startDelay, 20u * 360);  // 0.8 s in the movie's 9000ths

    const CommandResult probe = testing::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=start_time", "-of", "csv=p=0", dir / "cam.mp4"});
    EXPECT_EQ(probe.out, "0.800000\n");
    const GStreamerPlayback played = PlayWithGStreamer(dir / "cam.mp4");
    EXPECT_EQ(played.complaints, "");
    ASSERT_FALSE(played.runningTimes.empty());
    EXPECT_EQ(played.runningTimes.front(), 800000000);
    fs::create_directory(dir.Path() / "described");
    ExpectInfoAgreesWithConversion(dir / "cam.264", dir / "described", "late SPS");
}

// Video records that hold no start code at all (a damaged recording: a few bytes, or bytes whose
// first four would read as a unit length larger than the sample) are left out and counted: the
// MP4 decodes to exactly the pictures of the stream, and no reader meets a sample without units.
TEST(FramesWithoutNalUnits, AreLeftOutAndTheRestDecodes) {
    const std::string stream = X264Stream({"-t", "1", "-g", "10", "-x264-params", "repeat-headers=1"});
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    std::vector<AccessUnit> recorded;
    const std::vector<Bytes> junk = {{0x7F}, {0x12, 0x34, 0x56}, Cat({{0x00, 0x00, 0x04, 0x01}, Bytes(151, 0xA5)})};
    for (size_t i = 0; i < units.size(); ++i) {
        recorded.push_back(units[i]);
        if (i % 7 == 3) recorded.push_back(AccessUnit{junk[i / 7 % junk.size()]});
    }
    const size_t left = recorded.size() - units.size();
    TempDir dir;
    WriteFileBytes(dir / "cam.264",
                   BuildRecording(recorded, Bytes(recorded.size() * 320, 0xD5), 25, RecordingLayout{}));
    const CommandResult run = Vardel({"-q", dir / "cam.264"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find(std::to_string(left) +
                           " video frames held no H.264 data (no start code in them) and were left out"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(InspectMp4(dir / "cam.mp4").tracks.at(0).sampleSizes.size(), units.size());
    EXPECT_EQ(ProbeComplaints(dir / "cam.mp4"), "");
    EXPECT_EQ(DecodedFrameHashes(dir / "cam.mp4"), DecodedFrameHashes(stream, "h264"));
}

// The same kinds of frames, and one before the first SPS: --info counts each where the
// conversion leaves it out.
TEST(FramesWithoutNalUnits, InfoCountsThemLeftOut) {
    const std::vector<AccessUnit> units =
        SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1", "-g", "10", "-x264-params", "repeat-headers=1"})));
    std::vector<AccessUnit> recorded = {AccessUnit{{0x7F}}};
    for (size_t i = 0; i < units.size(); ++i) {
        recorded.push_back(units[i]);
        if (i % 7 == 3) recorded.push_back(AccessUnit{{0x12, 0x34, 0x56}});
    }
    TempDir dir;
    const Bytes sound(recorded.size() * 320, 0xD5);
    WriteFileBytes(dir / "cam.264", BuildRecording(recorded, sound, 25, RecordingLayout{}));
    ExpectInfoAgreesWithConversion(dir / "cam.264", dir.Path().string(), "frames without NAL units");
}

}  // namespace
}  // namespace vardel::testing
