// `vardel --info`: what it tells of recordings made from known libx264 streams, field by field
// against what was put in (the stream's options, the layout's media headers, the records written),
// against ffprobe's reading of the same stream, and against what the conversion of the same
// recording stores. The JSON is read by Python's own parser, an independent oracle of its syntax.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "record/RecordingReader.h"
#include "support/AnnexB.h"
#include "support/H264Units.h"
#include "support/InfoAgreement.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Fields = std::map<std::string, std::string>;

// Every value of a JSON document, by its path of keys and indices ("recordings.0.video.pictures");
// arrays also give their length ("recordings.length"). Strings come without their quotes.
constexpr const char* kFlatten = R"(
import json, sys
def walk(path, value):
    if isinstance(value, dict):
        for key, item in value.items(): walk(path + [key], item)
    elif isinstance(value, list):
        print('.'.join(path + ['length']) + '=' + str(len(value)))
        for index, item in enumerate(value): walk(path + [str(index)], item)
    else:
        print('.'.join(path) + '=' + (value if isinstance(value, str) else json.dumps(value)))
walk([], json.load(open(sys.argv[1], encoding='utf-8')))
)";

Fields Flatten(const TempDir& dir, const std::string& json) {
    const std::string file = dir / "info.json";
    WriteFileBytes(file, Bytes(json.begin(), json.end()));
    const CommandResult parsed = Run({"python3", "-c", kFlatten, file});
    EXPECT_EQ(parsed.exitStatus, 0) << parsed.err << json;
    Fields fields;
    size_t at = 0;
    while (at < parsed.out.size()) {
        const size_t end = parsed.out.find('\n', at);
        const std::string line = parsed.out.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
        at = end == std::string::npos ? parsed.out.size() : end + 1;
    }
    return fields;
}

// The value at `key`, or "(missing)".
std::string Get(const Fields& fields, const std::string& key) {
    const auto found = fields.find(key);
    return found == fields.end() ? "(missing)" : found->second;
}

struct Info {
    CommandResult run;
    Fields fields;
};

Info DescribeAsJson(const TempDir& dir, const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"--info", "--json"};
    args.insert(args.end(), paths.begin(), paths.end());
    Info info{Vardel(args), {}};
    info.fields = Flatten(dir, info.run.out);
    return info;
}

// The records of a recording by kind, read the plain way: headers back to back after 512 bytes.
struct RecordCounts {
    uint64_t video = 0;
    uint64_t audio = 0;
    uint64_t other = 0;
};

RecordCounts CountRecords(const Bytes& recording) {
    RecordCounts counts;
    for (size_t at = 512; at + 12 <= recording.size();) {
        const uint8_t kind = recording[at + 3];
        const uint32_t length = recording[at + 4] | recording[at + 5] << 8 | recording[at + 6] << 16 |
                                static_cast<uint32_t>(recording[at + 7]) << 24;
        (kind == 11 || kind == 14 ? counts.video : kind == 13 ? counts.audio : counts.other)++;
        at += 12 + length;
    }
    return counts;
}

// ffprobe's reading of a raw H.264 stream: profile, level, field order, reordering.
Fields ProbeRawStream(const TempDir& dir, const std::string& stream) {
    const CommandResult probe = Run({"ffprobe", "-v", "error", "-f", "h264", "-select_streams", "v:0", "-show_entries",
                                     "stream=profile,level,field_order,has_b_frames", "-of", "json", stream});
    EXPECT_EQ(probe.exitStatus, 0) << probe.err;
    return Flatten(dir, probe.out);
}

struct StreamCase {
    const char* name;
    std::string source;
    std::vector<std::string> x264;
    std::optional<uint8_t> headerRate;   // media header on the key frames
    std::optional<uint16_t> audioCodec;  // media header on the audio
    // What was put in.
    int width;
    int height;
    const char* pixelAspect;
    bool bFrames;
    bool interlaced;
    const char* rateFraction;
    const char* rateSource;
    const char* law;
    const char* lawSource;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class InfoStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(InfoStreamTest, TellsWhatWasPutIn) {
    const StreamCase& c = GetParam();
    const std::string stream = X264Stream(c.x264, c.source);
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    const Bytes audio(12000, 0xD5);  // 1.5 s
    RecordingLayout layout;
    layout.frameRate = c.headerRate;
    layout.audioCodec = c.audioCodec;
    TempDir dir;
    const std::string recording = dir / "rec.264";
    const Bytes bytes = BuildRecording(units, audio, 25, layout);
    WriteFileBytes(recording, bytes);

    const Info info = DescribeAsJson(dir, {recording});
    EXPECT_EQ(info.run.exitStatus, 0) << info.run.err;
    EXPECT_EQ(info.run.err, "");
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"rec.264", "info.json"}));  // nothing written
    const Fields& f = info.fields;
    const std::string r = "recordings.0.";
    EXPECT_EQ(Get(f, "recordings.length"), "1");
    EXPECT_EQ(Get(f, r + "path"), recording);
    EXPECT_EQ(Get(f, r + "size"), std::to_string(bytes.size()));
    EXPECT_EQ(Get(f, r + "error"), "null");
    EXPECT_EQ(Get(f, r + "convertible"), "true");
    EXPECT_EQ(Get(f, r + "end"), "complete");
    EXPECT_EQ(Get(f, r + "damage.length"), "0");
    const RecordCounts counts = CountRecords(bytes);
    EXPECT_EQ(counts.video, units.size());
    EXPECT_EQ(Get(f, r + "records.video"), std::to_string(counts.video));
    EXPECT_EQ(Get(f, r + "records.audio"), std::to_string(counts.audio));
    EXPECT_EQ(Get(f, r + "records.other"), std::to_string(counts.other));

    EXPECT_EQ(Get(f, r + "video.shapes.length"), "1");
    EXPECT_EQ(Get(f, r + "video.shapes.0.width"), std::to_string(c.width));
    EXPECT_EQ(Get(f, r + "video.shapes.0.height"), std::to_string(c.height));
    EXPECT_EQ(Get(f, r + "video.shapes.0.pixel_aspect"), c.pixelAspect);
    EXPECT_EQ(Get(f, r + "video.b_frames"), c.bFrames ? "true" : "false");
    EXPECT_EQ(Get(f, r + "video.interlaced"), c.interlaced ? "true" : "false");
    EXPECT_EQ(Get(f, r + "video.frame_rate_fraction"), c.rateFraction);
    EXPECT_EQ(Get(f, r + "video.frame_rate_source"), c.rateSource);
    EXPECT_EQ(Get(f, r + "video.pictures"), std::to_string(units.size()));
    EXPECT_EQ(Get(f, r + "audio.samples"), std::to_string(audio.size()));
    EXPECT_EQ(Get(f, r + "audio.seconds"), "1.5");
    EXPECT_EQ(Get(f, r + "audio.law"), c.law);
    EXPECT_EQ(Get(f, r + "audio.law_source"), c.lawSource);

    // Profile, level and field order as ffprobe reads the stream itself.
    const Fields probed = ProbeRawStream(dir, stream);
    EXPECT_EQ(Get(f, r + "video.profile"), Get(probed, "streams.0.profile"));
    EXPECT_EQ(std::stoi(Get(f, r + "video.level_idc")), std::stoi(Get(probed, "streams.0.level")));
    EXPECT_EQ(Get(probed, "streams.0.field_order") != "progressive", c.interlaced);
    EXPECT_EQ(Get(probed, "streams.0.has_b_frames") != "0", c.bFrames);

    // The conversion stores as many pictures as told, at the rate told.
    const CommandResult converted = Vardel({"-q", recording});
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    const InspectedTrack track = InspectMp4(dir / "rec.mp4").tracks.at(0);
    EXPECT_EQ(Get(f, r + "video.pictures"), std::to_string(track.sampleSizes.size()));
    ASSERT_FALSE(track.timeToSample.empty());
    const std::string fraction = c.rateFraction;
    const uint64_t frames = std::stoull(fraction.substr(0, fraction.find('/')));
    const uint64_t seconds = std::stoull(fraction.substr(fraction.find('/') + 1));
    EXPECT_EQ(uint64_t{track.timeToSample[0].second} * frames, uint64_t{track.timeScale} * seconds);
}

INSTANTIATE_TEST_SUITE_P(Streams, InfoStreamTest,
                         ::testing::Values(StreamCase{"BaselineAtTheHeadersRate",
                                                      "testsrc2=size=320x240:rate=25",
                                                      {"-t", "1", "-profile:v", "baseline"},
                                                      25,
                                                      0,
                                                      320,
                                                      240,
                                                      "1:1",
                                                      false,
                                                      false,
                                                      "25/1",
                                                      "media_header",
                                                      "a-law",
                                                      "media_header"},
                                           StreamCase{"HighWithBFramesAndMuLaw",
                                                      "testsrc2=size=352x288:rate=15",
                                                      {"-t", "1", "-bf", "2"},
                                                      15,
                                                      7,
                                                      352,
                                                      288,
                                                      "1:1",
                                                      true,
                                                      false,
                                                      "15/1",
                                                      "media_header",
                                                      "mu-law",
                                                      "media_header"},
                                           // No media header at all: the rate is the stream's own, the law the default.
                                           StreamCase{"InterlacedNtscFromTheStream",
                                                      "testsrc2=size=720x480:rate=30000/1001",
                                                      {"-t", "1", "-flags", "+ildct+ilme", "-x264-params", "tff=1"},
                                                      std::nullopt,
                                                      std::nullopt,
                                                      720,
                                                      480,
                                                      "1:1",
                                                      false,
                                                      true,
                                                      "30000/1001",
                                                      "stream_timing",
                                                      "a-law",
                                                      "default"},
                                           // The header's 30 is 29.97 rounded: the stream's exact rate is taken.
                                           StreamCase{"WidePixelsAtTheStreamsExactRate",
                                                      "testsrc2=size=320x240:rate=30000/1001",
                                                      {"-t", "1", "-vf", "scale=704:576,setsar=12/11"},
                                                      30,
                                                      0,
                                                      704,
                                                      576,
                                                      "12:11",
                                                      false,
                                                      false,
                                                      "30000/1001",
                                                      "stream_timing",
                                                      "a-law",
                                                      "media_header"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Bytes a damaged sector left between two records: the region told is exactly those bytes, the
// conversion passes over the same ones, and the text says what was lost in the conversion's words
// (in a recording without sound, no audio records).
TEST(Info, TellsTheDamagedRegionTheConversionSkips) {
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1"})));
    struct Damage {
        const char* name;
        Bytes sound;
        size_t bytes;
    };
    for (const Damage& damage : {Damage{"sound", Bytes(8000, 0xD5), 700}, Damage{"no sound", {}, 6000}}) {
        SCOPED_TRACE(damage.name);
        Bytes bytes = BuildRecording(units, damage.sound, 25, RecordingLayout{});
        // The start of the first media record past the middle
        size_t at = 512;
        // (a media record: the records are found again at the next one of those)
        while (at < bytes.size() / 2 || (bytes[at + 3] != 11 && bytes[at + 3] != 13 && bytes[at + 3] != 14)) {
            at += 12 +
                  (bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<size_t>(bytes[at + 7]) << 24);
        }
        bytes.insert(bytes.begin() + static_cast<long>(at), damage.bytes, 0xEE);
        TempDir dir;
        const std::string recording = dir / "rec.264";
        WriteFileBytes(recording, bytes);

        const Info info = DescribeAsJson(dir, {recording});
        EXPECT_EQ(info.run.exitStatus, 0) << info.run.err;
        const Fields& f = info.fields;
        ASSERT_EQ(Get(f, "recordings.0.damage.length"), "1");
        EXPECT_EQ(Get(f, "recordings.0.damage.0.begin"), std::to_string(at));
        EXPECT_EQ(Get(f, "recordings.0.damage.0.end"), std::to_string(at + damage.bytes));
        EXPECT_EQ(Get(f, "recordings.0.damage.0.to_end"), "false");
        EXPECT_EQ(Get(f, "recordings.0.records.video"), std::to_string(units.size()));

        const CommandResult converted = Vardel({recording});
        const std::string range = "bytes " + std::to_string(at) + "-" + std::to_string(at + damage.bytes);
        std::smatch warned;
        const std::regex warning(range + " damaged: skipped, ([^,\n]+), conversion went on");
        ASSERT_TRUE(std::regex_search(converted.err, warned, warning)) << converted.err;
        const CommandResult text = Vardel({"--info", recording});
        EXPECT_NE(text.out.find("  damaged    " + range + ": " + warned[1].str() + "\n"), std::string::npos)
            << warned[1] << "\n"
            << text.out;
    }
}

// Frames too large for the reader's read-ahead come in pieces, and the conversion keeps one only
// once all of it came and a NAL unit showed somewhere in it: --info counts each such frame where
// the conversion puts it, though it looks only at the head of a frame to describe it.
TEST(Info, CountsAFrameInPiecesWhereTheConversionPutsIt) {
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1", "-g", "10"})));
    const size_t head = RecordingReader::ReadAheadSize();
    const Bytes noise(3 * head, 0xA5);  // no start code in it
    // `bytes` of noise, then a slice (a P slice's unit: a player skips what it cannot use).
    const auto unitAfter = [&](size_t bytes) {
        return Cat({Bytes(noise.begin(), noise.begin() + static_cast<long>(bytes)), kP});
    };
    struct LargeFrame {
        const char* name;
        std::vector<Bytes> before;  // frames before the stream's own
        Bytes frame;                // after its third frame
        bool cut = false;           // the file ends inside the frame
        uint64_t leftOutWithoutNalUnit;
    };
    const std::vector<LargeFrame> cases = {
        {"NoStartCodeAnywhere", {}, noise, false, 1},
        {"AUnitFarBehindTheHead", {}, unitAfter(2 * head), false, 0},
        // A start code across the end of the head, just behind it, and some pieces further in
        // (the survey's own test parts a frame at every place).
        {"AStartCodeAcrossTheHeadsEnd", {}, unitAfter(head - 2), false, 0},
        {"AStartCodeJustBehindTheHead", {}, unitAfter(head + 1), false, 0},
        {"AStartCodeFurtherIn", {}, unitAfter(head + 4096 - 1), false, 0},
        {"BeforeTheFirstSps", {noise, kP}, kP, false, 0},
        // Through a pipe the frame is read until the file ends inside it: it is taken back.
        {"CutShortAtTheEnd", {}, Cat({kP, noise}), true, 0},
    };
    for (const LargeFrame& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBuilder builder;
        for (const Bytes& frame : c.before) builder.Video(frame, 25);
        for (size_t i = 0; i < units.size(); ++i) {
            builder.Video(units[i].bytes, units[i].isIdr ? std::optional<uint8_t>(25) : std::nullopt);
            if (i == 2 && !c.cut) builder.Video(c.frame);
        }
        if (c.cut) {
            const Bytes half(c.frame.begin(), c.frame.begin() + static_cast<long>(c.frame.size() / 2));
            builder.RecordClaiming(11, static_cast<uint32_t>(c.frame.size()), half);
        }
        TempDir dir;
        const std::string recording = dir / "rec.264";
        builder.WriteTo(recording);
        ExpectInfoAgreesWithConversion(recording, dir.Path().string(), c.name, c.cut ? ReadFrom::Pipe : ReadFrom::File);

        const Info info = DescribeAsJson(dir, {recording});
        const std::string video = "recordings.0.video.";
        EXPECT_EQ(Get(info.fields, video + "frames_without_nal_unit"), std::to_string(c.leftOutWithoutNalUnit));
        EXPECT_EQ(Get(info.fields, video + "frames_before_sps"), std::to_string(c.before.size()));
    }
}

// A folder's recordings in name order, the audio law handed on from one to the next as the
// conversion hands it on; a file beside them that is no recording is not listed.
TEST(Info, DescribesAFolderAsTheConversionTakesIt) {
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1"})));
    TempDir dir;
    RecordingLayout own;
    own.audioCodec = 7;
    RecordingLayout none;
    none.audioCodec = std::nullopt;
    WriteFileBytes(dir / "b.264", BuildRecording(units, Bytes(8000, 0xFF), 25, none));
    WriteFileBytes(dir / "a.264", BuildRecording(units, Bytes(8000, 0xFF), 25, own));
    WriteFileBytes(dir / "notes.txt", {'h', 'i'});

    const Info info = DescribeAsJson(dir, {dir.Path().string()});
    EXPECT_EQ(info.run.exitStatus, 0) << info.run.err;
    const Fields& f = info.fields;
    ASSERT_EQ(Get(f, "recordings.length"), "2");
    EXPECT_EQ(Get(f, "recordings.0.path"), dir / "a.264");
    EXPECT_EQ(Get(f, "recordings.0.audio.law"), "mu-law");
    EXPECT_EQ(Get(f, "recordings.0.audio.law_source"), "media_header");
    EXPECT_EQ(Get(f, "recordings.1.path"), dir / "b.264");
    EXPECT_EQ(Get(f, "recordings.1.audio.law"), "mu-law");
    EXPECT_EQ(Get(f, "recordings.1.audio.law_source"), "earlier_recording");
}

// A missing path and a file that holds no record: both described as such, the run fails (1),
// and the rest is still described.
TEST(Info, FailsForAMissingPathAndForNoRecording) {
    TempDir dir;
    Bytes junk(5000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7 + 3);
    WriteFileBytes(dir / "junk.264", junk);
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1"})));
    WriteFileBytes(dir / "good.264", BuildRecording(units, Bytes(8000, 0xD5), 25, RecordingLayout{}));

    const Info info = DescribeAsJson(dir, {dir / "missing.264", dir / "junk.264", dir / "good.264"});
    EXPECT_EQ(info.run.exitStatus, 1);
    EXPECT_NE(info.run.err.find("missing.264: cannot open: No such file or directory"), std::string::npos)
        << info.run.err;
    const Fields& f = info.fields;
    ASSERT_EQ(Get(f, "recordings.length"), "3");
    EXPECT_EQ(Get(f, "recordings.0.error"), "cannot open: No such file or directory");
    EXPECT_EQ(Get(f, "recordings.0.video"), "null");
    EXPECT_EQ(Get(f, "recordings.0.end"), "null");
    EXPECT_EQ(Get(f, "recordings.1.error"), "null");
    EXPECT_EQ(Get(f, "recordings.1.convertible"), "false");
    EXPECT_EQ(Get(f, "recordings.1.nothing_to_convert"), "no video or audio records: not a recording?");
    EXPECT_EQ(Get(f, "recordings.1.size"), "5000");
    EXPECT_EQ(Get(f, "recordings.2.convertible"), "true");
}

// For people: one block per recording, the same text whether or not standard output is a
// terminal; a name that is no UTF-8 still gives a JSON document.
TEST(Info, TextBlocksAndOddNames) {
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1"})));
    TempDir dir;
    const std::string odd = dir / "cam\xff\x01.264";
    WriteFileBytes(odd, BuildRecording(units, Bytes(8000, 0xD5), 25, RecordingLayout{}));
    const CommandResult text = Vardel({"--info", odd});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    for (const char* part :
         {"cam\xff?.264\n", "  size ", "320x240 (pixel aspect 1:1)", "25 frames/s (from the media header)",
          "  sound      1.00 s, A-law (from its media header)", "  records    25 video, "}) {
        EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
    }
    const Info info = DescribeAsJson(dir, {odd});
    EXPECT_EQ(Get(info.fields, "recordings.0.path"), dir / "cam\xef\xbf\xbd\x01.264");
}

}  // namespace
}  // namespace vardel::testing
