// Recordings whose video needs nothing beyond plain frame timing (no reordered pictures, one
// picture size, square pixels, a frame rate that divides 9000) must keep giving the very bytes
// they gave: players and people's checksums rely on them, and a change to the code that is meant
// to keep every output as it was is checked here. The video streams are committed
// (tests/fixtures/settled/), since an encoder of another Debian point release makes other streams
// from the same options: `ffmpeg -f lavfi -i testsrc2=size=320x240:rate=25 -c:v libx264 -bf 0
// OPTIONS -f h264`, with the OPTIONS beside each case. Their digests were taken from the program
// when the streams were committed. The recordings with sound also depend on libavcodec's AAC
// encoder: where it encodes the sound otherwise, they are skipped, saying so.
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
    const char* stream;                // in tests/fixtures/settled/; nullptr: the hand-made recording
    std::optional<uint8_t> frameRate;  // in the media headers of key frames
    size_t audioCodes;
    std::vector<std::string> vardelOptions;
    const char* adtsDigest;  // of the AAC the encoder stage made then; "" without audio
    const char* mp4Digest;
};

class SettledOutputTest : public ::testing::TestWithParam<SettledCase> {};

TEST_P(SettledOutputTest, GivesTheSameBytesAsBefore) {
    const SettledCase& c = GetParam();
    TempDir dir;
    Bytes recording;
    if (c.stream == nullptr) {
        recording = HandMadeRecording();
    } else {
        const std::string stream = std::string(VARDEL_SETTLED_STREAMS) + "/" + c.stream;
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
    ::testing::Values(SettledCase{"HandMadeBaseline",
                                  nullptr,
                                  25,
                                  0,
                                  {},
                                  "",
                                  "1ab7696f0e4b4cb1b91042ad734ee9378c2da7be6cf75cb9591566f5803db106"},
                      // -t 2 -g 10 -profile:v main -x264-params repeat-headers=1
                      SettledCase{"MainProfileWithSound",
                                  "main-profile-gop10.h264",
                                  25,
                                  16000,
                                  {},
                                  "3fd8f77a34d37905c915e72ca5b190efd767257cbf9f4339bd1c32ebdc3fdf7b",
                                  "e10857c70c5ad163ce2cd12282e2750c573dd5bde214b1e75da54c98954f8973"},
                      SettledCase{"MainProfileWithSoundIndexFirst",
                                  "main-profile-gop10.h264",
                                  25,
                                  16000,
                                  {"--faststart"},
                                  "3fd8f77a34d37905c915e72ca5b190efd767257cbf9f4339bd1c32ebdc3fdf7b",
                                  "b59981e1e5f5a0441a9f96ce52a07278b2f696c6337b9052deb438f82c245982"},
                      // -t 2 -r 30 -profile:v baseline
                      SettledCase{"Baseline30FramesASecond",
                                  "baseline-30fps.h264",
                                  30,
                                  0,
                                  {},
                                  "",
                                  "6e0e53331a88fd7d2ab249c0796e40ead72252cfa1bb6a8436ba944f467c8626"},
                      // -t 2 -profile:v baseline -x264-params repeat-headers=1. No media header: the stream's
                      // own timing says 25, the rate used before without one.
                      SettledCase{"BaselineWithoutMediaHeaders",
                                  "baseline-25fps.h264",
                                  std::nullopt,
                                  8000,
                                  {},
                                  "afa5555e425ebc2e972ede12521946dcafca816008422c4363c11ef35bb002b4",
                                  "2d4d18f483c2b12559da3d4243884911f2e6f91a20651a6db66caefe0b1733c4"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
