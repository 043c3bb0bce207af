// The index (moov) of a small movie built from hand-made units, byte for byte against bytes
// checked once with independent readers: a change of the box tree, of a field or of a
// descriptor's length shows here, by the name of the box it is in.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp4/MoovBuilder.h"
#include "mp4/Mp4Writer.h"
#include "support/AnnexB.h"
#include "support/H264Units.h"
#include "support/PpsBuilder.h"
#include "support/SliceBuilder.h"
#include "support/SpsBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::mp4 {
namespace {

using testing::Bytes;

// One box of the golden index: its header (size, type) and its own fields, up to its first
// child box. The rows are indented as the boxes nest.
struct GoldenRow {
    const char* box;
    const char* hex;  // spaces are for the reader
};

// Checked with ffprobe (3 video packets shown as I B P at 0, 720 and 360 ticks, 176 x 144 at
// 12:11, High profile; 3 AAC-LC packets at 8000 Hz, one channel, the first one before time 0 and
// the last one cut to 976 samples), mediainfo (AVC High@L4, 25 frames a second, display aspect
// 4:3; AAC LC, 250 ms) and GStreamer's qtdemux (the avcC and the AudioSpecificConfig as written).
constexpr GoldenRow kGoldenMoov[] = {
    {"moov", "00000501 6d6f6f76"},
    // version 0: created and modified at 0, 9000 ticks a second, 2250 ticks long (the sound's
    // 0.25 s), rate 1.0, volume 1.0, reserved, the unity matrix, pre_defined, next track 3
    {"mvhd",
     "0000006c 6d766864 00000000 00000000 00000000 00002328 000008ca 00010000 0100 0000 00000000"
     "00000000 00010000 00000000 00000000 00000000 00010000 00000000 00000000 00000000 40000000"
     "00000000 00000000 00000000 00000000 00000000 00000000 00000003"},
    // MP4_IOD tag, length 7 (four-byte form), ObjectDescriptorID 1 and reserved bits, no OD or
    // scene profile, audio profile level 2, visual profile level 1, no graphics profile
    {"iods", "00000018 696f6473 00000000 10 80808007 004f ff ff 02 01 ff"},
    {"video trak", "00000275 7472616b"},
    // flags 3 (enabled, in the movie), times 0, track 1, reserved, 1080 movie ticks, reserved,
    // layer, group, volume 0, reserved, the unity matrix, shown 192 x 144 (176 pixels of 12:11)
    {"video tkhd",
     "0000005c 746b6864 00000003 00000000 00000000 00000001 00000000 00000438"
     "00000000 00000000 0000 0000 0000 0000 00010000 00000000 00000000 00000000"
     "00010000 00000000 00000000 00000000 40000000 00c00000 00900000"},
    {"video edts", "00000024 65647473"},
    // one segment: 1080 movie ticks of the media from tick 360 on (one frame late), rate 1.0
    {"video elst", "0000001c 656c7374 00000000 00000001 00000438 00000168 00010000"},
    {"video mdia", "000001ed 6d646961"},
    // times 0, 9000 ticks a second, 1080 ticks long, language "und"
    {"video mdhd", "00000020 6d646864 00000000 00000000 00000000 00002328 00000438 55c4 0000"},
    // pre_defined, "vide", reserved, "VideoHandler" and its terminator
    {"video hdlr",
     "0000002d 68646c72 00000000 00000000 76696465 00000000 00000000 00000000"
     "566964656f48616e646c6572 00"},
    {"video minf", "00000198 6d696e66"},
    // flags 1, graphics mode copy, no colour
    {"vmhd", "00000014 766d6864 00000001 0000 0000 0000 0000"},
    {"video dinf", "00000024 64696e66"},
    {"video dref", "0000001c 64726566 00000000 00000001"},
    // flags 1: the media data is in this file
    {"video url", "0000000c 75726c20 00000001"},
    {"video stbl", "00000158 7374626c"},
    {"video stsd", "0000009c 73747364 00000000 00000001"},
    // reserved, data reference 1, pre_defined and reserved, 176 x 144, 72 dpi both
    // ways, reserved, one frame a sample, no compressor name, depth 24, pre_defined -1
    {"avc1",
     "0000008c 61766331 000000000000 0001 00000000 00000000 00000000 00000000 00b0 0090"
     "00480000 00480000 00000000 0001 00000000 00000000 00000000 00000000 00000000"
     "00000000 00000000 00000000 0018 ffff"},
    // version 1, profile 100, compatibility 0, level 40, 4-byte lengths, one SPS of
    // 11 bytes, one PPS of 4 bytes, then the High profiles' 4:2:0, 8 bits, 8 bits,
    // no SPS extensions
    {"avcC",
     "00000026 61766343 01 64 00 28 ff e1 000b 67640028acda0b13b02008 01 0004 68ce32c8"
     "fd f8 f8 00"},
    // 12:11 pixels
    {"pasp", "00000010 70617370 0000000c 0000000b"},
    // 3 samples of 360 ticks
    {"video stts", "00000018 73747473 00000000 00000001 00000003 00000168"},
    // shown 360, 720 and 0 ticks after they are decoded
    {"ctts",
     "00000028 63747473 00000000 00000003 00000001 00000168 00000001 000002d0"
     "00000001 00000000"},
    // sample 1 alone is a sync sample
    {"stss", "00000014 73747373 00000000 00000001 00000001"},
    // chunk 1 on: 1 sample, entry 1; chunk 2 on: 2 samples, entry 1
    {"video stsc",
     "00000028 73747363 00000000 00000002 00000001 00000001 00000001"
     "00000002 00000002 00000001"},
    // sizes differ: 56, 33 and 33 bytes
    {"video stsz", "00000020 7374737a 00000000 00000000 00000003 00000038 00000021 00000021"},
    // chunks at 48 (behind ftyp, free and the mdat header) and 112
    {"video stco", "00000018 7374636f 00000000 00000002 00000030 00000070"},
    {"sound trak", "00000200 7472616b"},
    // flags 3, times 0, track 2, reserved, 2250 movie ticks, reserved, layer, group, volume
    // 1.0, reserved, the unity matrix, no picture
    {"sound tkhd",
     "0000005c 746b6864 00000003 00000000 00000000 00000002 00000000 000008ca"
     "00000000 00000000 0000 0000 0100 0000 00010000 00000000 00000000 00000000"
     "00010000 00000000 00000000 00000000 40000000 00000000 00000000"},
    {"sound edts", "00000024 65647473"},
    // one segment: 2250 movie ticks (2000 samples) from sample 1024 on, past the priming
    {"sound elst", "0000001c 656c7374 00000000 00000001 000008ca 00000400 00010000"},
    {"sound mdia", "00000178 6d646961"},
    // times 0, 8000 ticks a second, 3072 ticks long, language "und"
    {"sound mdhd", "00000020 6d646864 00000000 00000000 00000000 00001f40 00000c00 55c4 0000"},
    // pre_defined, "soun", reserved, "SoundHandler" and its terminator
    {"sound hdlr",
     "0000002d 68646c72 00000000 00000000 736f756e 00000000 00000000 00000000"
     "536f756e6448616e646c6572 00"},
    {"sound minf", "00000123 6d696e66"},
    // balance centred, reserved
    {"smhd", "00000010 736d6864 00000000 0000 0000"},
    {"sound dinf", "00000024 64696e66"},
    {"sound dref", "0000001c 64726566 00000000 00000001"},
    {"sound url", "0000000c 75726c20 00000001"},
    {"sound stbl", "000000e7 7374626c"},
    {"sound stsd", "00000067 73747364 00000000 00000001"},
    // reserved, data reference 1, reserved, one channel, 16 bits, pre_defined,
    // reserved, 8000 Hz (16.16)
    {"mp4a", "00000057 6d703461 000000000000 0001 00000000 00000000 0001 0010 0000 0000 1f400000"},
    // ES_Descriptor (length 34): ES_ID 2, no flags;
    //   DecoderConfigDescriptor (length 20): MPEG-4 audio, audio stream, largest
    //   sample 4 bytes, 250 bit/s at most and on average;
    //     DecoderSpecificInfo (length 2): AAC-LC, 8000 Hz, one channel;
    //   SLConfigDescriptor (length 1): predefined 2
    {"esds",
     "00000033 65736473 00000000 03 80808022 0002 00 04 80808014 40 15 000004 000000fa"
     "000000fa 05 80808002 1588 06 80808001 02"},
    // 3 samples of 1024 ticks
    {"sound stts", "00000018 73747473 00000000 00000001 00000003 00000400"},
    // chunk 1 on: 2 samples, entry 1; chunk 2 on: 1 sample, entry 1
    {"sound stsc",
     "00000028 73747363 00000000 00000002 00000001 00000002 00000001"
     "00000002 00000001 00000001"},
    // sizes differ: 4 bytes each
    {"sound stsz", "00000020 7374737a 00000000 00000000 00000003 00000004 00000004 00000004"},
    // chunks at 104 and 178
    {"sound stco", "00000018 7374636f 00000000 00000002 00000068 000000b2"},
};

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    std::string hex;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    return hex;
}

// Where the actual index first differs from the golden one, by the row it falls in.
std::string FirstDifference(const Bytes& actual) {
    size_t at = 0;
    for (const GoldenRow& row : kGoldenMoov) {
        const Bytes expected = FromHex(row.hex);
        for (size_t i = 0; i < expected.size(); ++i, ++at) {
            if (at >= actual.size()) return std::string("the index ends in ") + row.box;
            if (actual[at] != expected[i]) {
                return std::string("first difference in ") + row.box + ", byte " + std::to_string(i) + " of its row";
            }
        }
    }
    return at < actual.size() ? "the index goes on past the golden one" : "none";
}

// The top-level box of that type in a file's bytes, header included; empty when there is none.
Bytes TopLevelBox(const Bytes& file, const std::string& type) {
    for (size_t at = 0; at + 8 <= file.size();) {
        const size_t size =
            size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
        if (size < 8 || at + size > file.size()) break;
        if (std::string(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8) == type) {
            return Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
        }
        at += size;
    }
    return {};
}

// A raw AAC-LC frame of silence, one channel, as libavcodec's encoder writes it at 8000 Hz.
const Bytes kSilentAacFrame = {0x01, 0x18, 0x20, 0x07};
// AudioSpecificConfig: AAC-LC, 8000 Hz, one channel.
const Bytes kAudioConfig = {0x15, 0x88};

TEST(GoldenMoovTest, SmallMovieOfHandMadeUnits) {
    // 176 x 144, High profile, 12:11 pixels, picture order counts of type 0: I0 P4 B2, decoded in
    // that order and shown as I B P.
    testing::Sps sps = testing::Sps::OfSize(176, 144);
    sps.profile = 100;
    sps.pocType = 0;
    sps.aspectRatioIdc = 2;
    const testing::Pps pps;
    testing::Slice p;
    p.pocLsb = 4;
    testing::Slice b;
    b.sliceType = testing::kSliceB;
    b.nalRefIdc = 0;
    b.pocLsb = 2;
    const Bytes spsUnit = sps.Nal();
    const Bytes ppsUnit = pps.Nal();
    const Bytes spsNal(spsUnit.begin() + 4, spsUnit.end());  // without the start code, as avcC holds it
    const Bytes ppsNal(ppsUnit.begin() + 4, ppsUnit.end());
    const std::vector<Bytes> frames = {
        testing::LengthPrefixed(testing::Cat({spsUnit, ppsUnit, testing::Slice::Idr().Nal(sps, pps)})),
        testing::LengthPrefixed(p.Nal(sps, pps)), testing::LengthPrefixed(b.Nal(sps, pps))};

    testing::TempDir dir;
    const std::string path = dir / "golden.mp4";
    Mp4Writer writer;
    ASSERT_TRUE(writer.Create(path));
    writer.SetTimeScale(9000);
    writer.SetVideoProfileLevel(1);
    writer.SetAudioProfileLevel(2);
    H264TrackConfig video;
    video.timeScale = 9000;
    video.sampleDuration = 360;  // 25 frames a second
    video.lengthSizeMinusOne = 3;
    video.firstEntry = {176, 144, spsNal[1], spsNal[2], spsNal[3], 1, 0, 0, 12, 11};
    const uint32_t v = writer.AddH264VideoTrack(video);
    ASSERT_TRUE(writer.AddH264SequenceParameterSet(v, spsNal.data(), static_cast<uint16_t>(spsNal.size())));
    ASSERT_TRUE(writer.AddH264PictureParameterSet(v, ppsNal.data(), static_cast<uint16_t>(ppsNal.size())));
    const uint32_t a = writer.AddAudioTrack(8000, 1024, 0x40);
    ASSERT_TRUE(writer.SetTrackESConfiguration(a, kAudioConfig.data(), static_cast<uint32_t>(kAudioConfig.size())));
    // Media data: V A A V V A, so that both tracks have chunks of one and of two samples.
    const auto writeVideo = [&](size_t i) {
        return writer.WriteSample(v, frames[i].data(), static_cast<uint32_t>(frames[i].size()), i == 0);
    };
    const auto writeAudio = [&] { return writer.WriteSample(a, kSilentAacFrame.data(), 4, true); };
    ASSERT_TRUE(writeVideo(0) && writeAudio() && writeAudio() && writeVideo(1) && writeVideo(2) && writeAudio());
    // Shown one frame late, B before P; the sound skips 1024 samples of encoder priming.
    ASSERT_TRUE(writer.SetCompositionOffsets(v, {360, 720, 0}));
    ASSERT_TRUE(writer.SetTrackEdit(v, 360, 3 * 360));
    ASSERT_TRUE(writer.SetTrackEdit(a, 1024, 2000));

    const Bytes moov = BuildMoov(MovieInfo{9000, 2, 1}, writer.Tracks(), 0);
    Bytes golden;
    for (const GoldenRow& row : kGoldenMoov) {
        const Bytes bytes = FromHex(row.hex);
        golden.insert(golden.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(moov, golden) << FirstDifference(moov) << "\nthe index built: " << ToHex(moov);

    // The file holds the index built in memory, nothing else added to it.
    ASSERT_TRUE(writer.Close()) << writer.Failure().Message();
    EXPECT_EQ(TopLevelBox(testing::ReadFileBytes(path), "moov"), moov);
    // To look at the file with other readers again (once the golden bytes have to change):
    // VARDEL_KEEP_GOLDEN_MP4=FILE keeps a copy.
    if (const char* keep = std::getenv("VARDEL_KEEP_GOLDEN_MP4")) {
        testing::WriteFileBytes(keep, testing::ReadFileBytes(path));
    }
}

}  // namespace
}  // namespace vardel::mp4
