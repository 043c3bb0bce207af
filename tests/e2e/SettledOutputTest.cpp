// Recordings whose video needs nothing beyond plain frame timing (no reordered pictures, one
// picture size, square pixels, a frame rate that divides 9000) must keep giving the very bytes
// they gave before composition offsets, sample entries per picture size, pixel aspect and exact
// time scales were added: players and people's checksums rely on them. The expected digests were
// taken from the program as it was before those changes; the recordings with sound have since
// changed in the AAC's peak bit rate (two bytes of the esds), which now counts the busiest second
// of the frames written, and in where the sound sits in mdat: the encoder runs on a thread of its
// own and its frames are placed half a second behind the picture, by the sound's clock alone, so
// the sound frames and the chunk table moved while every frame's bytes stayed the same. Their
// decoder configuration has since said that no SBR follows (three bytes more in the esds, every
// packet the same).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/AnnexB.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Sha256(const std::string& path) {
    const CommandResult r = Run({"sha256sum", "-b", path});
    if (r.exitStatus != 0) throw std::runtime_error("sha256sum failed: " + r.err);
    return r.out.substr(0, 64);
}

// A baseline stream made by hand, so that no encoder version can change it: 704 x 576, picture
// order type 2, SPS and PPS on each key frame, an SEI in front of one of them.
Bytes HandMadeRecording() {
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x28, 0xDA, 0x02, 0xC0, 0x49, 0x90};
    const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    const Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0xA0};
    const Bytes p = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x04};
    const Bytes sei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0xFF, 0x80};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    RecordingBuilder b;
    b.Video(p).Video(cat({sps, pps, idr}), 25);
    for (int i = 0; i < 4; ++i) b.Video(p, std::nullopt, 14);
    b.Video(cat({sei, sps, pps, idr}), 25);
    for (int i = 0; i < 5; ++i) b.Video(p);
    return b.Data();
}

Bytes NoiseCodes(size_t count) {
    std::mt19937 random(12);
    Bytes codes(count);
    for (uint8_t& c : codes) c = static_cast<uint8_t>(random());
    return codes;
}

struct SettledCase {
    const char* name;
    std::vector<std::string> encoderOptions;  // empty: the hand-made recording
    std::optional<uint8_t> frameRate;         // in the media headers of key frames
    size_t audioCodes;
    std::vector<std::string> vardelOptions;
    const char* streamDigest;  // of the encoder's output the expectation was taken with
    const char* adtsDigest;    // of the AAC the encoder stage made then; "" without audio
    const char* mp4Digest;
};

class SettledOutputTest : public ::testing::TestWithParam<SettledCase> {};

TEST_P(SettledOutputTest, GivesTheSameBytesAsBefore) {
    const SettledCase& c = GetParam();
    TempDir dir;
    Bytes recording;
    if (c.encoderOptions.empty()) {
        recording = HandMadeRecording();
    } else {
        const std::string stream = X264Stream(c.encoderOptions);
        if (Sha256(stream) != c.streamDigest) {
            GTEST_SKIP() << "this libx264 makes another stream than the one the digest was taken with";
        }
        RecordingLayout layout;
        layout.frameRate = c.frameRate;
        recording = BuildRecording(SplitAccessUnits(ReadFileBytes(stream)), NoiseCodes(c.audioCodes), 25, layout);
    }
    WriteFileBytes(dir / "rec.264", recording);
    std::vector<std::string> args = c.vardelOptions;
    if (c.audioCodes > 0) args.insert(args.end(), {"--aac-copy", dir / "copy.aac"});
    args.push_back(dir / "rec.264");
    const CommandResult run = Vardel(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    if (c.audioCodes > 0 && Sha256(dir / "copy.aac") != c.adtsDigest) {
        GTEST_SKIP() << "this libavcodec encodes the sound otherwise than when the digest was taken";
    }
    EXPECT_EQ(Sha256(dir / "rec.mp4"), c.mp4Digest);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SettledOutputTest,
    ::testing::Values(
        SettledCase{"HandMadeBaseline", {}, 25, 0, {}, "", "",
                    "1ab7696f0e4b4cb1b91042ad734ee9378c2da7be6cf75cb9591566f5803db106"},
        SettledCase{"MainProfileWithSound", {"-t", "2", "-g", "10", "-profile:v", "main", "-x264-params", "repeat-headers=1"},
                    25, 16000, {}, "1a9348c0de9a044b0f831ff0f857e2f7abcca0c130b308e0cf9ba76c8d8ae660",
                    "3fd8f77a34d37905c915e72ca5b190efd767257cbf9f4339bd1c32ebdc3fdf7b",
                    "4fa4eb252a2e624439e908b9a31c188e8ab862a4bc6e848fa44abf37578fb47f"},
        SettledCase{"MainProfileWithSoundIndexFirst", {"-t", "2", "-g", "10", "-profile:v", "main", "-x264-params", "repeat-headers=1"},
                    25, 16000, {"--faststart"}, "1a9348c0de9a044b0f831ff0f857e2f7abcca0c130b308e0cf9ba76c8d8ae660",
                    "3fd8f77a34d37905c915e72ca5b190efd767257cbf9f4339bd1c32ebdc3fdf7b",
                    "7e868c8ddc862d827b19ff2a018c3b5fbb57140f81581d3ed45b1d54fa642283"},
        SettledCase{"Baseline30FramesASecond", {"-t", "2", "-r", "30", "-profile:v", "baseline"}, 30, 0, {},
                    "27e29e798e205cbe6d5220c7745d74dc5ade73038cba775cb9323e6eed80a845", "",
                    "34542544d76a9a17a7afb3459d1f8fe0f5a49ae2462e1a823c02472c18ecc5b9"},
        // No media header: the stream's own timing says 25, the rate used before without one.
        SettledCase{"BaselineWithoutMediaHeaders", {"-t", "2", "-profile:v", "baseline", "-x264-params", "repeat-headers=1"},
                    std::nullopt, 8000, {}, "3bd61f440a1defff7fe444f23a3c0f5c408c415261d03479c42680d66850898c",
                    "afa5555e425ebc2e972ede12521946dcafca816008422c4363c11ef35bb002b4",
                    "987aa00ccd32f00978eb1f7f47f94f1960872cdc5ef326def15fc08e07d89305"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
