#include "mp4/Mp4Writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "support/AnnexB.h"
#include "support/Mp4Inspector.h"
#include "support/TestEnvironment.h"

namespace vardel::mp4 {
namespace {

namespace fs = std::filesystem;
using testing::InspectMp4;
using Bytes = std::vector<uint8_t>;

// The access units of a small libx264 stream, as length-prefixed samples, with its SPS and PPS.
struct H264Samples {
    std::vector<Bytes> samples;
    std::vector<bool> sync;
    Bytes sps;
    Bytes pps;
};

H264Samples SamplesOf(const std::string& stream) {
    H264Samples out;
    for (const testing::AccessUnit& unit : testing::SplitAccessUnits(testing::ReadFileBytes(stream))) {
        const Bytes sample = testing::LengthPrefixed(unit.bytes);
        // Walk the units by their sizes; the first SPS and PPS configure the track.
        for (size_t at = 0; at + 4 < sample.size();) {
            const size_t size =
                size_t{sample[at]} << 24 | size_t{sample[at + 1]} << 16 | size_t{sample[at + 2]} << 8 | sample[at + 3];
            const Bytes nal(sample.begin() + static_cast<long>(at + 4),
                            sample.begin() + static_cast<long>(at + 4 + size));
            if ((nal[0] & 0x1F) == 7 && out.sps.empty()) out.sps = nal;
            if ((nal[0] & 0x1F) == 8 && out.pps.empty()) out.pps = nal;
            at += 4 + size;
        }
        out.samples.push_back(sample);
        out.sync.push_back(unit.isIdr);
    }
    return out;
}

// A track at 25 frames a second in 9000ths of a second, with 4-byte NAL lengths.
H264TrackConfig VideoTrack(uint16_t width, uint16_t height, uint8_t profile, uint8_t compatibility, uint8_t level) {
    H264TrackConfig config;
    config.timeScale = 9000;
    config.sampleDuration = 360;
    config.lengthSizeMinusOne = 3;
    config.firstEntry.width = width;
    config.firstEntry.height = height;
    config.firstEntry.profile = profile;
    config.firstEntry.profileCompatibility = compatibility;
    config.firstEntry.level = level;
    return config;
}

uint32_t AddVideo(Mp4Writer& writer, const H264Samples& h264) {
    writer.SetTimeScale(9000);
    const uint32_t track = writer.AddH264VideoTrack(VideoTrack(320, 240, h264.sps[1], h264.sps[2], h264.sps[3]));
    EXPECT_TRUE(writer.AddH264SequenceParameterSet(track, h264.sps.data(), static_cast<uint16_t>(h264.sps.size())));
    EXPECT_TRUE(writer.AddH264PictureParameterSet(track, h264.pps.data(), static_cast<uint16_t>(h264.pps.size())));
    return track;
}

// A writer that can leave a hole in the media data, referred to by no sample (it reads as zeros
// and takes no disk space), to reach offsets past 4 GiB without writing gigabytes.
class WriterWithHoles : public Mp4Writer {
public:
    bool SkipMediaBytes(uint64_t size) { return MediaFile().Skip(size); }
};

class WriterTest : public ::testing::Test {
protected:
    std::string Output() const { return m_dir / "out.mp4"; }
    testing::TempDir m_dir;
};

TEST_F(WriterTest, SamplesOfConsecutiveWritesShareAChunkPerTrack) {
    Mp4Writer writer;
    ASSERT_TRUE(writer.Create(Output()));
    const uint32_t video = writer.AddH264VideoTrack(VideoTrack(16, 16, 66, 0, 30));
    const uint32_t audio = writer.AddAudioTrack(8000, 1024, 0x40);
    const Bytes v(100, 1), a(10, 2);
    // V V A V V V A A V: chunks of 2, 3, 1 video samples; 1 and 2 audio samples.
    for (uint32_t track : {video, video, audio, video, video, video, audio, audio, video}) {
        ASSERT_TRUE(writer.WriteSample(track, track == video ? v.data() : a.data(), track == video ? 100 : 10, true));
    }
    EXPECT_FALSE(writer.WriteSample(0, v.data(), 100, true)) << "track 0 never exists";
    EXPECT_FALSE(writer.WriteSample(3, v.data(), 100, true));
    ASSERT_TRUE(writer.Close());

    const auto movie = InspectMp4(Output());
    ASSERT_EQ(movie.tracks.size(), 2u);
    const auto& vt = movie.tracks[0];
    const auto& at = movie.tracks[1];
    using Entry = std::tuple<uint32_t, uint32_t, uint32_t>;
    EXPECT_EQ(vt.sampleToChunk, (std::vector<Entry>{{1, 2, 1}, {2, 3, 1}, {3, 1, 1}}));
    EXPECT_EQ(at.sampleToChunk, (std::vector<Entry>{{1, 1, 1}, {2, 2, 1}}));
    // Offsets follow the write order: ftyp (32) + free (8) + mdat header (8) = 48.
    EXPECT_EQ(vt.chunkOffsets, (std::vector<uint64_t>{48, 258, 578}));
    EXPECT_EQ(at.chunkOffsets, (std::vector<uint64_t>{248, 558}));
    EXPECT_EQ(movie.topLevel, (std::vector<std::string>{"ftyp", "free", "mdat", "moov"}));
}

TEST_F(WriterTest, MediaDataPast4GiBUses64BitOffsetsAndSize) {
    const std::string stream = testing::X264Stream({"-t", "1", "-g", "10", "-x264-params", "repeat-headers=1"});
    const H264Samples h264 = SamplesOf(stream);
    WriterWithHoles writer;
    ASSERT_TRUE(writer.Create(Output()));
    const uint32_t track = AddVideo(writer, h264);
    // The first GOP, a hole of 4.5 GiB that no sample refers to, then the rest. The video track
    // is split in two chunks by an audio sample so that the second chunk starts past 4 GiB.
    const uint32_t audio = writer.AddAudioTrack(8000, 1024, 0x40);
    const uint8_t silence[8] = {};
    for (size_t i = 0; i < h264.samples.size(); ++i) {
        if (i == 10) {
            ASSERT_TRUE(writer.SkipMediaBytes(uint64_t{9} << 29));
            ASSERT_TRUE(writer.WriteSample(audio, silence, sizeof silence, true));
        }
        const Bytes& s = h264.samples[i];
        ASSERT_TRUE(writer.WriteSample(track, s.data(), static_cast<uint32_t>(s.size()), h264.sync[i]));
    }
    ASSERT_TRUE(writer.Close()) << writer.Failure().Message();
    struct stat info {};
    ASSERT_EQ(stat(Output().c_str(), &info), 0);
    ASSERT_GT(info.st_size, int64_t{1} << 32);
    EXPECT_LT(info.st_blocks * 512, int64_t{64} << 20) << "the hole must not take disk space";

    const auto movie = InspectMp4(Output());
    EXPECT_EQ(movie.mdatHeaderSize, 16u);
    EXPECT_EQ(movie.topLevel, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    const auto& vt = movie.tracks.at(0);
    EXPECT_EQ(vt.chunkOffsetBox, "co64");
    ASSERT_EQ(vt.chunkOffsets.size(), 2u);
    EXPECT_GT(vt.chunkOffsets[1], uint64_t{1} << 32);
    // ffmpeg, an independent reader, decodes every frame, the ones past 4 GiB included.
    EXPECT_EQ(testing::DecodedFrameHashes(Output()), testing::DecodedFrameHashes(stream, "h264"));
}

TEST_F(WriterTest, IndexFirstLayoutKeepsEverySample) {
    const std::string stream = testing::X264Stream({"-t", "1", "-g", "10", "-x264-params", "repeat-headers=1"});
    const H264Samples h264 = SamplesOf(stream);
    Mp4Writer writer;
    WriterOptions options;
    options.faststart = true;
    ASSERT_TRUE(writer.Create(Output(), options));
    const uint32_t track = AddVideo(writer, h264);
    for (size_t i = 0; i < h264.samples.size(); ++i) {
        const Bytes& s = h264.samples[i];
        ASSERT_TRUE(writer.WriteSample(track, s.data(), static_cast<uint32_t>(s.size()), h264.sync[i]));
    }
    ASSERT_TRUE(writer.Close()) << writer.Failure().Message();
    const auto movie = InspectMp4(Output());
    EXPECT_EQ(movie.topLevel, (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    for (size_t i = 0; i < h264.samples.size(); ++i) {
        EXPECT_EQ(testing::ReadSample(Output(), movie.tracks.at(0), i), h264.samples[i]) << i;
    }
    EXPECT_EQ(testing::DecodedFrameHashes(Output()), testing::DecodedFrameHashes(stream, "h264"));
    // Only the finished file is left: no temporary file of either pass.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(WriterTest, AbandonedFileLeavesAnEarlierOneUntouched) {
    { std::ofstream(Output()) << "earlier"; }
    Mp4Writer writer;
    ASSERT_TRUE(writer.Create(Output()));
    const uint32_t track = writer.AddH264VideoTrack(VideoTrack(16, 16, 66, 0, 30));
    const Bytes sample(1000, 7);
    ASSERT_TRUE(writer.WriteSample(track, sample.data(), 1000, true));
    // While it is written, the target is the earlier file; the new one has no name yet (or, on a
    // file system without unnamed files, a hidden temporary one).
    EXPECT_EQ(testing::ReadFileBytes(Output()), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out.mp4" || name.starts_with(".vardel-")) << name;
    }
    writer.Abandon();
    EXPECT_EQ(testing::ReadFileBytes(Output()), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(WriterTest, UncreatableFileReportsWhy) {
    Mp4Writer writer;
    EXPECT_FALSE(writer.Create(m_dir / "no-such-folder/out.mp4"));
    EXPECT_NE(writer.Failure().Message().find("No such file or directory"), std::string::npos)
        << writer.Failure().Message();
    EXPECT_EQ(writer.Failure().Code(), StatusCode::NotFound);
    EXPECT_FALSE(writer.Close());
}

}  // namespace
}  // namespace vardel::mp4
