// The dialog's thumbnails: the first picture of a recording that decodes, against ffmpeg's own
// decode of the same picture scaled to the same size (close, not equal: the scalers round apart), for
// the forms cameras and encoders give; and what a recording without one, a damaged or hostile
// one, a missing libavcodec and a stop give instead.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "h264/NalUnit.h"
#include "preview/RecordingThumbnail.h"
#include "support/AnnexB.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingFiles.h"
#include "support/SpsBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// ffmpeg's first picture of a raw H.264 stream, scaled by area to `width` x `height`, as RGB: its
// scaler's exact form (chroma interpolated to every pixel, rounded accurately), which differs
// from the thumbnail's by rounding alone.
Bytes FfmpegFirstPicture(const std::string& stream, int width, int height) {
    const TempDir dir;
    const std::string out = dir / "picture.rgb";
    const CommandResult run = Run(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "h264", "-i", stream, "-frames:v", "1", "-vf",
         "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=area+accurate_rnd+full_chroma_int",
         "-pix_fmt", "rgb24", "-f", "rawvideo", out});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return ReadFileBytes(out);
}

double MeanAbsoluteDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    uint64_t total = 0;
    for (size_t i = 0; i < a.size(); ++i) total += static_cast<uint64_t>(std::abs(a[i] - b[i]));
    return static_cast<double>(total) / static_cast<double>(a.size());
}

Thumbnail ThumbnailOf(const std::string& path, int boxWidth, int boxHeight, std::stop_token stop = {}) {
    return DecodeThumbnail(PlannedRecording{path}, boxWidth, boxHeight, std::move(stop));
}

Bytes StreamBytes(const std::vector<AccessUnit>& units, size_t from = 0) {
    Bytes bytes;
    for (size_t i = from; i < units.size(); ++i)
        bytes.insert(bytes.end(), units[i].bytes.begin(), units[i].bytes.end());
    return bytes;
}

struct PictureCase {
    const char* name;
    std::string source;
    std::vector<std::string> x264;
    int boxWidth, boxHeight;
    int width, height;  // the thumbnail's, from the displayed shape
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class ThumbnailPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ThumbnailPictureTest, ShowsTheFirstPictureAsFfmpegDecodesIt) {
    const PictureCase& c = GetParam();
    const std::string stream = X264Stream(c.x264, c.source);
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    TempDir dir;
    const std::string recording = dir / "rec.264";
    WriteFileBytes(recording, BuildRecording(units, Bytes(8000, 0xD5), 25, RecordingLayout{}));

    const Thumbnail thumbnail = ThumbnailOf(recording, c.boxWidth, c.boxHeight);
    ASSERT_EQ(thumbnail.outcome, ThumbnailOutcome::Decoded) << thumbnail.reason;
    EXPECT_EQ(thumbnail.width, c.width);
    EXPECT_EQ(thumbnail.height, c.height);
    ASSERT_EQ(thumbnail.rgb.size(), static_cast<size_t>(c.width * c.height * 3));
    EXPECT_LT(MeanAbsoluteDifference(thumbnail.rgb, FfmpegFirstPicture(stream, c.width, c.height)), 1.0);
}

const char* const kMoving = "testsrc2=size=320x240:rate=25";

INSTANTIATE_TEST_SUITE_P(
    Streams, ThumbnailPictureTest,
    ::testing::Values(
        PictureCase{"Plain420", kMoving, {"-t", "1"}, 160, 160, 160, 120},
        PictureCase{"FullRange", kMoving, {"-t", "1", "-pix_fmt", "yuvj420p"}, 160, 120, 160, 120},
        PictureCase{
            "High422", kMoving, {"-t", "1", "-pix_fmt", "yuv422p", "-profile:v", "high422"}, 160, 120, 160, 120},
        PictureCase{
            "High444", kMoving, {"-t", "1", "-pix_fmt", "yuv444p", "-profile:v", "high444"}, 160, 120, 160, 120},
        PictureCase{"Bt709Hd",
                    "testsrc2=size=1280x720:rate=25",
                    {"-t", "0.4", "-vf", "scale=out_color_matrix=bt709", "-colorspace", "bt709"},
                    160,
                    120,
                    160,
                    90},
        // 704 x 576 at 12:11 is shown four by three.
        PictureCase{"WidePixels", kMoving, {"-t", "1", "-vf", "scale=704:576,setsar=12/11"}, 200, 200, 200, 150},
        PictureCase{"InterlacedAsDecoded",
                    "testsrc2=size=720x480:rate=30000/1001",
                    {"-t", "1", "-flags", "+ildct+ilme", "-x264-params", "tff=1"},
                    180,
                    180,
                    180,
                    120},
        PictureCase{"BFrames", kMoving, {"-t", "1", "-bf", "3"}, 160, 120, 160, 120},
        PictureCase{"Grey", kMoving, {"-t", "1", "-pix_fmt", "gray"}, 160, 120, 160, 120}),
    [](const auto& test) { return std::string(test.param.name); });

// Key frames every ten frames; the whole first group's pictures lose their slice data to damage.
// The first picture that decodes is the second key frame: not a concealed picture of the first,
// nor a picture that refers to it.
TEST(Thumbnail, ShowsTheFirstPictureThatDecodesAfterDamage) {
    const std::string stream = X264Stream({"-t", "1", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0"});
    std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(stream));
    ASSERT_TRUE(units.at(10).isIdr);
    uint32_t noise = 12345;
    for (size_t i = 0; i < 10; ++i) {
        Bytes& bytes = units[i].bytes;
        // The slice's header stays, what follows is noise (no start codes: low bit set).
        const size_t sliceStart = bytes.size() - (bytes.size() - (units[i].hasSps ? 40 : 0)) * 3 / 4;
        for (size_t at = sliceStart; at < bytes.size(); ++at) {
            noise = noise * 1103515245u + 12345u;
            bytes[at] = static_cast<uint8_t>((noise >> 16) | 1);
        }
    }
    TempDir dir;
    const std::string recording = dir / "rec.264";
    WriteFileBytes(recording, BuildRecording(units, {}, 25, RecordingLayout{}));
    const std::string fromSecondKey = dir / "from-second-key.h264";
    WriteFileBytes(fromSecondKey, StreamBytes(units, 10));

    const Thumbnail thumbnail = ThumbnailOf(recording, 160, 120);
    ASSERT_EQ(thumbnail.outcome, ThumbnailOutcome::Decoded) << thumbnail.reason;
    EXPECT_LT(MeanAbsoluteDifference(thumbnail.rgb, FfmpegFirstPicture(fromSecondKey, 160, 120)), 1.0);
    // testsrc2 moves: the first key frame's picture is told apart from the second's.
    const std::string firstKey = dir / "first-key.h264";
    WriteFileBytes(firstKey, ReadFileBytes(stream));
    EXPECT_GT(MeanAbsoluteDifference(thumbnail.rgb, FfmpegFirstPicture(firstKey, 160, 120)), 3.0);
    // The decoder's complaints about the damage stay out of the terminal.
    const CommandResult quiet = vardel::testing::Run({BuiltProgram("make-thumbnails"), recording});
    EXPECT_EQ(quiet.out, recording + ": decoded 160x120\n");
    EXPECT_EQ(quiet.err, "");
}

// Bytes the thread has read from files so far: what a thumbnail costs, without timing it.
uint64_t BytesReadByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

// Recordings without a picture: what they are read for is bounded, so a large one of garbage
// costs a fraction of reading it.
TEST(Thumbnail, TellsWhenThereIsNoPicture) {
    TempDir dir;
    RecordingBuilder soundOnly;
    for (int i = 0; i < 50; ++i) soundOnly.Audio(Bytes(320, 0xD5), 0);
    soundOnly.WriteTo(dir / "sound-only.264");

    // Records as a recorder writes them, each "frame" noise the decoder makes nothing of.
    RecordingBuilder noiseFrames;
    uint32_t noise = 99;
    Bytes frame(40000);
    for (int i = 0; i < 2500; ++i) {
        for (uint8_t& b : frame) b = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 16);
        noiseFrames.Video(frame, 25);
    }
    noiseFrames.WriteTo(dir / "noise-frames.264");  // 100 MB

    // Noise from the first byte: no record anywhere.
    {
        std::ofstream out(dir / "noise.264", std::ios::binary);
        Bytes block(1 << 20);
        for (int i = 0; i < 160; ++i) {
            for (uint8_t& b : block) b = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 16);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
    }
    WriteFileBytes(dir / "empty.264", {});

    for (const char* name : {"sound-only.264", "noise-frames.264", "noise.264", "empty.264"}) {
        SCOPED_TRACE(name);
        const uint64_t before = BytesReadByThisThread();
        const Thumbnail thumbnail = ThumbnailOf(dir / name, 160, 120);
        EXPECT_EQ(thumbnail.outcome, ThumbnailOutcome::NoPicture) << thumbnail.reason;
        EXPECT_TRUE(thumbnail.rgb.empty());
        EXPECT_LT(BytesReadByThisThread() - before, uint64_t{80} << 20);
    }
}

// Pictures the decoder gives in a form thumbnails are not made of (more than 8 bits a sample)
// show nothing, and say why.
TEST(Thumbnail, TellsWhyAPictureOfTenBitsIsNotShown) {
    const std::vector<AccessUnit> units =
        SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "0.2", "-pix_fmt", "yuv420p10le", "-profile:v", "high10"})));
    TempDir dir;
    WriteFileBytes(dir / "rec.264", BuildRecording(units, {}, 25, RecordingLayout{}));
    const Thumbnail thumbnail = ThumbnailOf(dir / "rec.264", 160, 120);
    EXPECT_EQ(thumbnail.outcome, ThumbnailOutcome::NoPicture);
    EXPECT_EQ(thumbnail.reason, "pictures in yuv420p10le are not shown");
}

TEST(Thumbnail, TellsWhatCannotBeRead) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "folder.264").c_str(), 0755), 0);
    EXPECT_EQ(ThumbnailOf(dir / "missing.264", 160, 120).outcome, ThumbnailOutcome::Unreadable);
    const Thumbnail folder = ThumbnailOf(dir / "folder.264", 160, 120);
    EXPECT_EQ(folder.outcome, ThumbnailOutcome::Unreadable);
    EXPECT_NE(folder.reason, "");

    // A FIFO found in a folder is never opened: nothing would ever write to it.
    RecordingPipe pipe(dir / "pipe.264");
    PlannedRecording listed{dir / "pipe.264"};
    listed.listed = true;
    EXPECT_EQ(DecodeThumbnail(listed, 160, 120).outcome, ThumbnailOutcome::Unreadable);
}

// A stop ends a thumbnail that waits for a pipe's writer, and one asked for after the stop does
// not start.
TEST(Thumbnail, EndsWhenStopped) {
    TempDir dir;
    RecordingPipe pipe(dir / "pipe.264");
    std::stop_source stop;
    auto waiting =
        std::async(std::launch::async, [&] { return ThumbnailOf(dir / "pipe.264", 160, 120, stop.get_token()); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(waiting.get().outcome, ThumbnailOutcome::Stopped);

    const std::string recording = dir / "rec.264";
    WriteRecording(recording);
    EXPECT_EQ(ThumbnailOf(recording, 160, 120, stop.get_token()).outcome, ThumbnailOutcome::Stopped);
}

// Several thumbnails decoded at once, as the dialog decodes them, are each the one decoded alone.
TEST(Thumbnail, DecodesSeveralAtOnce) {
    const std::vector<std::vector<std::string>> streams = {{"-t", "1"},
                                                           {"-t", "1", "-bf", "3"},
                                                           {"-t", "1", "-pix_fmt", "yuv422p", "-profile:v", "high422"},
                                                           {"-t", "1", "-vf", "scale=704:576,setsar=12/11"}};
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<Thumbnail> alone;
    for (size_t i = 0; i < streams.size(); ++i) {
        paths.push_back(dir / ("rec" + std::to_string(i) + ".264"));
        const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream(streams[i])));
        WriteFileBytes(paths.back(), BuildRecording(units, Bytes(8000, 0xD5), 25, RecordingLayout{}));
        alone.push_back(ThumbnailOf(paths.back(), 160, 120));
        ASSERT_EQ(alone.back().outcome, ThumbnailOutcome::Decoded);
    }
    std::vector<std::future<Thumbnail>> together;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& path : paths) {
            together.push_back(std::async(std::launch::async, [path] { return ThumbnailOf(path, 160, 120); }));
        }
    }
    for (size_t i = 0; i < together.size(); ++i) {
        const Thumbnail thumbnail = together[i].get();
        EXPECT_EQ(thumbnail.outcome, ThumbnailOutcome::Decoded);
        EXPECT_EQ(thumbnail.rgb, alone[i % paths.size()].rgb) << paths[i % paths.size()];
    }
}

// make-thumbnails' line for one recording, run with `environment` before it.
CommandResult MakeThumbnail(const std::string& recording, const std::vector<std::string>& environment = {},
                            long addressSpaceMb = 0) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(BuiltProgram("make-thumbnails"));
    argv.push_back(recording);
    if (addressSpaceMb == 0) return Run(argv);
    return Run(Bounded(argv, RunBounds{300, addressSpaceMb, 0}));
}

// Where libavcodec cannot be used, the thumbnail says so, and in words of pictures, not sound.
TEST(Thumbnail, TellsWhenLibavcodecCannotBeOpened) {
    TempDir dir;
    const std::string recording = dir / "rec.264";
    WriteRecording(recording);
    ASSERT_EQ(MakeThumbnail(recording).out, recording + ": decoded 160x120\n");
    // A library of libavcodec's name without its calls, found first through LD_LIBRARY_PATH.
    const CommandResult faked = MakeThumbnail(recording, {"LD_LIBRARY_PATH=" VARDEL_FAKE_AVCODEC_DIR});
    EXPECT_EQ(faked.exitStatus, 0) << faked.err;
    EXPECT_EQ(faked.out,
              recording + ": no-decoder (libavcodec cannot decode pictures: no avcodec_find_decoder in the library)\n");
}

// Parameter sets that claim pictures far larger than any camera's, with as many reference
// frames as H.264 allows: the thumbnail refuses them instead of taking gigabytes; and the largest
// picture it accepts, so claimed, costs at most some hundreds of megabytes (the slices, made
// for a smaller picture, decode into damage: some 100 frames of that size are tried).
TEST(Thumbnail, RefusesHugePicturesWithoutTakingTheirMemory) {
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFileBytes(X264Stream({"-t", "1"})));
    struct Claim {
        uint32_t width, height;
        const char* expected;  // the line's end
        long peakMb;
    };
    for (const Claim& claim :
         {Claim{16384, 16384, "no-picture (its picture settings cannot be read)", 200},
          Claim{8192, 4320, "no-picture (its pictures (8192 x 4320) are larger than thumbnails are made of)", 200},
          Claim{4096, 3072, "no-picture", 700}}) {
        SCOPED_TRACE(claim.width);
        Sps huge = Sps::OfSize(claim.width, claim.height);
        huge.profile = 100;
        huge.maxNumRefFrames = 16;
        RecordingBuilder recording;
        for (size_t i = 0; i < 700; ++i) {
            Bytes bytes = units[i % units.size()].bytes;
            if (units[i % units.size()].hasSps) {
                // The stream's own SPS gives way to the claim; its PPS and slices stay.
                const std::vector<size_t> at = SpsOffsets(bytes);
                const int64_t next =
                    FindStartCode(bytes.data(), static_cast<int64_t>(bytes.size()), static_cast<int64_t>(at[0] + 4));
                ASSERT_GT(next, 0);
                size_t end = static_cast<size_t>(next);
                while (bytes[end - 1] == 0) --end;
                const Bytes claimed = huge.Nal();
                bytes.erase(bytes.begin() + static_cast<long>(at[0]), bytes.begin() + static_cast<long>(end));
                bytes.insert(bytes.begin() + static_cast<long>(at[0]), claimed.begin(), claimed.end());
            }
            recording.Video(bytes, 25);
        }
        TempDir dir;
        recording.WriteTo(dir / "huge.264");
        const CommandResult run = MakeThumbnail(dir / "huge.264", {}, 2048);
        EXPECT_EQ(run.out, dir / "huge.264" + ": " + claim.expected + "\n") << run.err;
        // The sanitizers' own bookkeeping grows with what is allocated: the bound holds for the program as built.
        if (!kSanitized) {
            EXPECT_LT(run.peakMemoryKb, claim.peakMb * 1024);
        }
    }
}

}  // namespace
}  // namespace vardel::testing
