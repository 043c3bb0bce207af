// Recordings with G.711 audio through the converter, checked with ffmpeg and ffprobe: the sound
// of the MP4 is the recorded sound from its first to its last sample, the law follows the
// recordings' codec words, the tracks are numbered in order of appearance, and the ADTS copy
// holds exactly the MP4's AAC frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/version_major.h>
}

#include "audio/CAacTranscoder.h"
#include "convert/CRecordingConverter.h"
#include "support/AnnexB.h"
#include "support/AudioOracle.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using testing::G711Law;
using testing::G711Sound;

constexpr uint16_t kMuLawCodec = 7;
constexpr uint16_t kALawCodec = 0;

const std::vector<testing::AccessUnit>& Video() {
    static const std::vector<testing::AccessUnit> units =
        testing::SplitAccessUnits(testing::ReadFileBytes(testing::X264Stream({"-t", "4", "-g", "25"})));
    return units;
}

const G711Sound& Speech(G711Law law) { return testing::SpeechAsG711(testing::kSpeechWords, law); }

// One converter for a whole run, as the command line keeps it; remembers the last result.
class Converter {
public:
    explicit Converter(MuxerSettings muxer = {}) : m_converter(Settings(std::move(muxer)), Callbacks(m_last)) {}

    RecordingResult Convert(const std::string& path) {
        m_last = {};
        static_cast<void>(m_converter.ConvertRecording(path));  // the result callback tells all
        return m_last;
    }

private:
    static ConversionSettings Settings(MuxerSettings muxer) {
        ConversionSettings settings;
        settings.muxer = std::move(muxer);
        return settings;
    }
    static ConversionCallbacks Callbacks(RecordingResult& last) {
        ConversionCallbacks callbacks;
        callbacks.recordingFinished = [&last](const RecordingResult& r) { last = r; };
        return callbacks;
    }

    RecordingResult m_last;  // before the converter, which refers to it
    CRecordingConverter m_converter;
};

// The sound of `mp4`'s audio stream against `source`: from the first sample (no lag) to the
// last (nothing lost), at 25 dB or better.
void ExpectSameSound(const std::string& mp4, const std::vector<int16_t>& source) {
    const std::vector<int16_t> decoded = testing::DecodeAudio(mp4);
    EXPECT_GE(decoded.size(), source.size()) << "the end of the sound was lost";
    EXPECT_LT(decoded.size(), source.size() + 1024) << "more than the last frame's padding";
    EXPECT_EQ(testing::BestLag(source, decoded, 1100), 0);
    EXPECT_GE(testing::SnrDb(source, decoded), 25.0);
    EXPECT_GE(testing::SnrDb(source, decoded, 0, 1024), 25.0) << "first frame";
    EXPECT_GE(testing::SnrDb(source, decoded, source.size() - 1024), 25.0) << "last frame";
}

// The AAC track's edit list: it skips the encoder's priming and lasts exactly the recorded
// samples, to one tick of the movie time scale.
void ExpectEditOfExactLength(const std::string& mp4, size_t samples, int64_t movieTimeScale) {
    const testing::MovieEdits edits = testing::ProbeEdits(mp4);
    EXPECT_EQ(edits.movieTimeScale, movieTimeScale);
    ASSERT_EQ(edits.entries.size(), 1u);  // the video track needs none
    EXPECT_EQ(edits.entries[0].mediaTime, CAacTranscoder().PrimingSamples());
    const double exact = static_cast<double>(samples) * static_cast<double>(movieTimeScale) / 8000.0;
    EXPECT_NEAR(static_cast<double>(edits.entries[0].segmentDuration), exact, 1.0);
}

struct RoundTrip {
    const char* name;
    G711Law law;
    int recordSize;
    bool mediaHeaders;
};

void PrintTo(const RoundTrip& p, std::ostream* os) { *os << p.name; }

class AudioRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(AudioRoundTrip, Mp4SoundIsTheRecordedSoundFromFirstToLastSample) {
    const RoundTrip& p = GetParam();
    const uint16_t codec = p.law == G711Law::MuLaw ? kMuLawCodec : kALawCodec;
    testing::TempDir dir;
    Converter converter;
    if (!p.mediaHeaders && p.law == G711Law::MuLaw) {
        // Without media headers the law is the one the run chose last.
        testing::RecordingBuilder().Audio(std::vector<uint8_t>(160, 0xFF), kMuLawCodec).WriteTo(dir / "before.264");
        ASSERT_EQ(converter.Convert(dir / "before.264").status, RecordingResult::Outcome::Converted);
    }
    testing::RecordingLayout layout;
    layout.audioRecordSize = p.recordSize;
    layout.audioCodec = p.mediaHeaders ? std::optional<uint16_t>(codec) : std::nullopt;
    testing::WriteFileBytes(dir / "rec.264", testing::BuildRecording(Video(), Speech(p.law).codes, 25, layout));

    const RecordingResult result = converter.Convert(dir / "rec.264");
    ASSERT_EQ(result.status, RecordingResult::Outcome::Converted) << result.failure.Message();
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.videoFramesWritten, Video().size());
    EXPECT_EQ(testing::ProbeStream(dir / "rec.mp4", 1).codec, "aac");
    ExpectSameSound(dir / "rec.mp4", Speech(p.law).expanded);
    ExpectEditOfExactLength(dir / "rec.mp4", Speech(p.law).codes.size(), 9000);
}

INSTANTIATE_TEST_SUITE_P(Recordings, AudioRoundTrip,
                         ::testing::Values(RoundTrip{"Alaw160", G711Law::ALaw, 160, true},
                                           RoundTrip{"Alaw320", G711Law::ALaw, 320, true},
                                           RoundTrip{"Alaw1000", G711Law::ALaw, 1000, true},
                                           RoundTrip{"Alaw2048", G711Law::ALaw, 2048, true},
                                           RoundTrip{"Ulaw160", G711Law::MuLaw, 160, true},
                                           RoundTrip{"Ulaw320", G711Law::MuLaw, 320, true},
                                           RoundTrip{"Ulaw1000", G711Law::MuLaw, 1000, true},
                                           RoundTrip{"Ulaw2048", G711Law::MuLaw, 2048, true},
                                           RoundTrip{"Alaw160NoHeaders", G711Law::ALaw, 160, false},
                                           RoundTrip{"Alaw320NoHeaders", G711Law::ALaw, 320, false},
                                           RoundTrip{"Alaw1000NoHeaders", G711Law::ALaw, 1000, false},
                                           RoundTrip{"Alaw2048NoHeaders", G711Law::ALaw, 2048, false},
                                           RoundTrip{"Ulaw160NoHeaders", G711Law::MuLaw, 160, false},
                                           RoundTrip{"Ulaw320NoHeaders", G711Law::MuLaw, 320, false},
                                           RoundTrip{"Ulaw1000NoHeaders", G711Law::MuLaw, 1000, false},
                                           RoundTrip{"Ulaw2048NoHeaders", G711Law::MuLaw, 2048, false},
                                           // One record longer than the muxer hands the encoder at once.
                                           RoundTrip{"Alaw20000", G711Law::ALaw, 20000, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Sound alone: the movie counts in samples, so that the edit lasts exactly the recorded code
// words, a single one included (in thousandths of a second it would last nothing).
TEST(AudioOnly, EditLastsExactlyTheRecordedSamples) {
    for (const size_t codes : {1, 7, 160, 1025, 8001}) {
        testing::TempDir dir;
        testing::RecordingBuilder().Audio(std::vector<uint8_t>(codes, 0xD5), kALawCodec).WriteTo(dir / "rec.264");
        Converter converter;
        ASSERT_EQ(converter.Convert(dir / "rec.264").status, RecordingResult::Outcome::Converted) << codes;
        const testing::MovieEdits edits = testing::ProbeEdits(dir / "rec.mp4");
        EXPECT_EQ(edits.movieTimeScale, 8000) << codes;
        ASSERT_EQ(edits.entries.size(), 1u) << codes;
        EXPECT_EQ(edits.entries[0].segmentDuration, static_cast<int64_t>(codes));
        EXPECT_EQ(edits.entries[0].mediaTime, CAacTranscoder().PrimingSamples()) << codes;
    }
}

// The esds states the AAC's average and peak bit rates. The peak must be the most bits of the
// frames written that start within any one second (for a track shorter than that, its
// average), counted here from the packets ffprobe finds; mediainfo must report it, never below
// the average (it leaves it out when the two are equal).
TEST(AudioBitRates, PeakIsTheBusiestSecondOfTheFramesWritten) {
    std::mt19937 random(3);
    std::vector<uint8_t> noise(5 * 8000);
    for (uint8_t& code : noise) code = static_cast<uint8_t>(random());
    const struct {
        const char* name;
        std::vector<uint8_t> codes;
    } cases[] = {{"Speech", Speech(G711Law::ALaw).codes},
                 {"SteadyNoise", noise},
                 {"HalfASecond", std::vector<uint8_t>(noise.begin(), noise.begin() + 4000)}};
    for (const auto& c : cases) {
        testing::TempDir dir;
        testing::RecordingBuilder().Audio(c.codes, kALawCodec).WriteTo(dir / "rec.264");
        Converter converter;
        ASSERT_EQ(converter.Convert(dir / "rec.264").status, RecordingResult::Outcome::Converted) << c.name;
        const std::vector<testing::ProbedPacket> packets = testing::ProbeStream(dir / "rec.mp4", 0).packets;
        int64_t busiest = 0;
        for (const testing::ProbedPacket& first : packets) {
            int64_t bits = 0;
            for (const testing::ProbedPacket& p : packets) {
                if (p.dts >= first.dts && p.dts < first.dts + 8000) bits += 8 * p.size;
            }
            busiest = std::max(busiest, bits);
        }
        const testing::InspectedTrack track = testing::InspectMp4(dir / "rec.mp4").tracks.at(0);
        EXPECT_EQ(track.maxBitrate, std::max<int64_t>(busiest, track.averageBitrate)) << c.name;

        const testing::CommandResult info =
            testing::Run({"mediainfo", "--Inform=Audio;%BitRate%|%BitRate_Maximum%", dir / "rec.mp4"});
        int64_t average = 0;
        int64_t peak = 0;
        const int fields = std::sscanf(info.out.c_str(), "%ld|%ld", &average, &peak);
        ASSERT_GE(fields, 1) << c.name << ": " << info.out;
        EXPECT_EQ(average, track.averageBitrate) << c.name;
        EXPECT_EQ(fields == 2 ? peak : average, track.maxBitrate) << c.name;
    }
}

// The decoder configuration says that no SBR follows, as ffmpeg writes it: a decoder left to
// guess may take SBR at 8 kHz and play the sound at 16 kHz.
TEST(AudioConfiguration, SaysThatNoSbrFollows) {
    testing::TempDir dir;
    testing::RecordingBuilder().Audio(Speech(G711Law::ALaw).codes, kALawCodec).WriteTo(dir / "rec.264");
    Converter converter;
    ASSERT_EQ(converter.Convert(dir / "rec.264").status, RecordingResult::Outcome::Converted);
    const testing::CommandResult info = testing::Run(
        {"mediainfo", "--Inform=Audio;%Format%|%Format_AdditionalFeatures%|%Format_Settings_SBR%|%SamplingRate%",
         dir / "rec.mp4"});
    EXPECT_EQ(info.out, "AAC|LC|No (Explicit)|8000\n");
}

// Which law a record is expanded with. The sound is cut into four audio records; each is coded
// in the law the converter must pick for it, so a wrong pick ruins the sound.
struct AudioRecord {
    std::optional<uint16_t> codecWord;  // media header with this word; none without
    G711Law law;                        // the law the converter must use
};

struct LawChoice {
    const char* name;
    std::optional<uint16_t> codecBefore;  // word of a recording converted before, in the same run
    std::vector<AudioRecord> records;
};

void PrintTo(const LawChoice& p, std::ostream* os) { *os << p.name; }

class AudioLawChoice : public ::testing::TestWithParam<LawChoice> {};

TEST_P(AudioLawChoice, ExpandsEveryRecordWithTheChosenLaw) {
    const LawChoice& p = GetParam();
    testing::TempDir dir;
    Converter converter;
    if (p.codecBefore) {
        testing::RecordingBuilder().Audio(std::vector<uint8_t>(160, 0xD5), *p.codecBefore).WriteTo(dir / "before.264");
        ASSERT_EQ(converter.Convert(dir / "before.264").status, RecordingResult::Outcome::Converted);
    }
    const size_t total = Speech(G711Law::ALaw).codes.size();
    const size_t quarter = total / p.records.size() + 1;
    std::vector<int16_t> source;
    testing::RecordingBuilder recording;
    for (size_t i = 0; i < p.records.size(); ++i) {
        const G711Sound& sound = Speech(p.records[i].law);
        const size_t begin = i * quarter;
        const size_t end = std::min(total, begin + quarter);
        recording.Audio({sound.codes.begin() + static_cast<long>(begin), sound.codes.begin() + static_cast<long>(end)},
                        p.records[i].codecWord);
        source.insert(source.end(), sound.expanded.begin() + static_cast<long>(begin),
                      sound.expanded.begin() + static_cast<long>(end));
    }
    recording.WriteTo(dir / "rec.264");
    ASSERT_EQ(converter.Convert(dir / "rec.264").status, RecordingResult::Outcome::Converted);
    const std::vector<int16_t> decoded = testing::DecodeAudio(dir / "rec.mp4");
    for (size_t i = 0; i < p.records.size(); ++i) {
        EXPECT_GE(testing::SnrDb(source, decoded, i * quarter, (i + 1) * quarter), 25.0) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CodecWords, AudioLawChoice,
    ::testing::Values(
        LawChoice{
            "FirstHeaderWithSevenMakesAllMuLaw",
            std::nullopt,
            {{7, G711Law::MuLaw}, {std::nullopt, G711Law::MuLaw}, {0, G711Law::MuLaw}, {std::nullopt, G711Law::MuLaw}}},
        LawChoice{"Word0x0107IsALaw",
                  std::nullopt,
                  {{0x0107, G711Law::ALaw},
                   {std::nullopt, G711Law::ALaw},
                   {7, G711Law::ALaw},
                   {std::nullopt, G711Law::ALaw}}},
        LawChoice{
            "NoHeaderInAFreshRunIsALaw", std::nullopt, {{std::nullopt, G711Law::ALaw}, {std::nullopt, G711Law::ALaw}}},
        LawChoice{"NoHeaderTakesTheWordOfTheRecordingBefore",
                  kMuLawCodec,
                  {{std::nullopt, G711Law::MuLaw}, {std::nullopt, G711Law::MuLaw}}},
        LawChoice{
            "RecordsBeforeTheFirstHeaderKeepTheWordBefore",
            kMuLawCodec,
            {{std::nullopt, G711Law::MuLaw}, {0, G711Law::ALaw}, {std::nullopt, G711Law::ALaw}, {7, G711Law::ALaw}}}),
    [](const auto& test) { return std::string(test.param.name); });

// Mu-law speech with the codec word in its media headers, or with no media header at all.
void WriteMuLawRecording(const std::string& path, bool withCodecWord) {
    testing::RecordingLayout layout;
    layout.audioCodec = withCodecWord ? std::optional<uint16_t>(kMuLawCodec) : std::nullopt;
    testing::WriteFileBytes(path, testing::BuildRecording(Video(), Speech(G711Law::MuLaw).codes, 25, layout));
}

TEST(AudioCodecCarryOver, HeaderlessRecordingUsesTheWordOfTheRecordingBeforeInTheSameRun) {
    testing::TempDir dir;
    WriteMuLawRecording(dir / "a.264", true);
    WriteMuLawRecording(dir / "b.264", false);

    const testing::CommandResult run = testing::Vardel({dir / "a.264", dir / "b.264"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_GE(testing::SnrDb(Speech(G711Law::MuLaw).expanded, testing::DecodeAudio(dir / "b.mp4")), 25.0);

    // Alone, nothing chose a law before it: A-law, which garbles mu-law code words.
    const testing::CommandResult alone = testing::Vardel({dir / "b.264"});
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    EXPECT_LT(testing::SnrDb(Speech(G711Law::MuLaw).expanded, testing::DecodeAudio(dir / "b.mp4")), 10.0);
}

TEST(AudioCodecCarryOver, FollowsNameOrderWithinAFolder) {
    // "a" sets mu-law in its media headers; "b" and "c" carry none and follow it.
    testing::TempDir dir;
    fs::create_directory(dir.Path() / "cam");
    WriteMuLawRecording(dir / "cam/c.264", false);
    WriteMuLawRecording(dir / "cam/a.264", true);
    WriteMuLawRecording(dir / "cam/b.264", false);
    const testing::CommandResult run = testing::Vardel({"cam"}, dir.Path().string());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    for (const char* name : {"cam/a.mp4", "cam/b.mp4", "cam/c.mp4"}) {
        EXPECT_GE(testing::SnrDb(Speech(G711Law::MuLaw).expanded, testing::DecodeAudio(dir / name)), 25.0) << name;
    }
}

// ffprobe's "stream=id" is the MP4 track id.
std::string StreamLine(const std::string& mp4, int index) {
    const testing::CommandResult r =
        testing::Run({"ffprobe", "-v", "error", "-select_streams", std::to_string(index), "-show_entries",
                      "stream=codec_name,id,start_time", "-of", "csv=p=0", mp4});
    return r.out;
}

TEST(AudioTrackOrder, AudioBeforeTheFirstSpsMakesTheAacTrackTrackOne) {
    testing::TempDir dir;
    const G711Sound& sound = Speech(G711Law::ALaw);
    testing::RecordingBuilder recording;
    size_t audioDone = 0;
    auto audioUntil = [&](size_t sample) {
        for (; audioDone < std::min(sample, sound.codes.size()); audioDone += 320) {
            const auto end = sound.codes.begin() + static_cast<long>(std::min(audioDone + 320, sound.codes.size()));
            recording.Audio({sound.codes.begin() + static_cast<long>(audioDone), end}, kALawCodec);
        }
    };
    for (size_t i = 0; i < Video().size(); ++i) {
        audioUntil((i + 1) * 320);  // the audio of each frame's time comes first
        recording.Video(Video()[i].bytes, 25);
    }
    audioUntil(sound.codes.size());
    recording.WriteTo(dir / "rec.264");

    Converter converter;
    ASSERT_EQ(converter.Convert(dir / "rec.264").status, RecordingResult::Outcome::Converted);
    EXPECT_EQ(StreamLine(dir / "rec.mp4", 0), "aac,0x1,0.000000\n");
    EXPECT_EQ(StreamLine(dir / "rec.mp4", 1), "h264,0x2,0.000000\n");
    ExpectSameSound(dir / "rec.mp4", sound.expanded);
    EXPECT_EQ(testing::DecodedFrameHashes(dir / "rec.mp4"),
              testing::DecodedFrameHashes(testing::X264Stream({"-t", "4", "-g", "25"}), "h264"));
}

TEST(AudioTrackOrder, AnEmptyAudioRecordStillMakesTheTrackAndWritesNothing) {
    testing::TempDir dir;
    testing::RecordingBuilder recording;
    recording.Audio({}, kALawCodec);
    for (const auto& unit : Video()) recording.Video(unit.bytes, 25);
    recording.WriteTo(dir / "rec.264");

    Converter converter;
    const RecordingResult result = converter.Convert(dir / "rec.264");
    ASSERT_EQ(result.status, RecordingResult::Outcome::Converted);
    EXPECT_EQ(result.audioFramesWritten, 0u);
    EXPECT_EQ(StreamLine(dir / "rec.mp4", 0).substr(0, 8), "aac,0x1,");
    EXPECT_TRUE(testing::ProbeStream(dir / "rec.mp4", 0).packets.empty());
    EXPECT_EQ(testing::ProbeStream(dir / "rec.mp4", 1).packets.size(), Video().size());
}

// A system whose libavcodec cannot be loaded (here: an unusable file of its name found first
// through LD_LIBRARY_PATH): the video is whole, the warning says why there is no sound, and
// neither the line nor the MP4 claims any.
TEST(WithoutAnEncoder, TheVideoIsConvertedWithAWarningAndNoAudioTrack) {
    testing::TempDir dir;
    fs::create_directories(dir.Path() / "lib");
    testing::WriteFileBytes(dir / ("lib/libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)), {});
    testing::WriteFileBytes(dir / "rec.264", testing::BuildRecording(Video(), Speech(G711Law::ALaw).codes, 25, {}));

    const testing::CommandResult run = testing::Run(
        {"env", "LD_LIBRARY_PATH=" + (dir / "lib"), testing::BuiltProgram("vardel"), "rec.264"}, dir.Path().string());

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("vardel: rec.264 -> rec.mp4: " + std::to_string(Video().size()) +
                                    " video frames\nvardel: rec.264: warning: no audio: cannot load the AAC "
                                    "encoder's library: "))
        << run.err;
    EXPECT_EQ(StreamLine(dir / "rec.mp4", 0), "h264,0x1,0.000000\n");
    EXPECT_EQ(StreamLine(dir / "rec.mp4", 1), "");
    EXPECT_EQ(testing::DecodedFrameHashes(dir / "rec.mp4"),
              testing::DecodedFrameHashes(testing::X264Stream({"-t", "4", "-g", "25"}), "h264"));
}

// Where the sound lies in the media data. The AAC encoder runs on a thread of its own, yet its
// frames must land at the same places on every run, with the thread or without it, and near the
// pictures of their time, so that a player reading the file front to back needs no large buffer.
class AudioPlacement : public ::testing::Test {
protected:
    static const std::vector<testing::AccessUnit>& TenSecondsOfVideo() {
        static const std::vector<testing::AccessUnit> units =
            testing::SplitAccessUnits(testing::ReadFileBytes(testing::X264Stream({"-t", "10", "-g", "25"})));
        return units;
    }
    static std::vector<uint8_t> TenSecondsOfSpeech() {
        const std::vector<uint8_t>& speech = Speech(G711Law::ALaw).codes;
        std::vector<uint8_t> codes;
        while (codes.size() < 80000) codes.insert(codes.end(), speech.begin(), speech.end());
        codes.resize(80000);
        return codes;
    }

    std::string Convert(const std::string& name, AudioEncoderMode mode) {
        if (!fs::exists(m_dir / "rec.264")) {
            testing::WriteFileBytes(m_dir / "rec.264",
                                    testing::BuildRecording(TenSecondsOfVideo(), TenSecondsOfSpeech(), 25, {}));
        }
        MuxerSettings settings;
        settings.audioEncoderMode = mode;
        Converter converter(settings);
        const RecordingResult result = converter.Convert(m_dir / "rec.264");
        EXPECT_EQ(result.status, RecordingResult::Outcome::Converted) << result.failure.Message();
        fs::rename(m_dir / "rec.mp4", m_dir / name);
        return m_dir / name;
    }

    testing::TempDir m_dir;
};

TEST_F(AudioPlacement, SameBytesOnEveryRunWithTheEncoderThreadOrWithout) {
    const std::vector<uint8_t> inline_ = testing::ReadFileBytes(Convert("inline.mp4", AudioEncoderMode::Inline));
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(testing::ReadFileBytes(Convert("thread.mp4", AudioEncoderMode::Thread)), inline_) << "run " << run;
    }
    ExpectSameSound(m_dir / "thread.mp4", testing::DecodeG711(TenSecondsOfSpeech(), G711Law::ALaw));
    EXPECT_EQ(testing::DecodedFrameHashes(m_dir / "thread.mp4"),
              testing::DecodedFrameHashes(testing::X264Stream({"-t", "10", "-g", "25"}), "h264"));
}

TEST_F(AudioPlacement, SoundLiesWithinASecondOfThePicturesOfItsTime) {
    const std::string mp4 = Convert("rec.mp4", AudioEncoderMode::Thread);
    const testing::InspectedMovie movie = testing::InspectMp4(mp4);
    ASSERT_EQ(movie.tracks.size(), 2u);
    const testing::InspectedTrack& video = movie.tracks[0].handler == "vide" ? movie.tracks[0] : movie.tracks[1];
    const testing::InspectedTrack& audio = movie.tracks[0].handler == "soun" ? movie.tracks[0] : movie.tracks[1];
    std::vector<uint64_t> videoOffsets;
    for (const auto& sample : testing::LocateSamples(video)) videoOffsets.push_back(sample.offset);
    ASSERT_TRUE(std::is_sorted(videoOffsets.begin(), videoOffsets.end()));
    const std::vector<testing::SampleLocation> audioSamples = testing::LocateSamples(audio);
    ASSERT_GE(audioSamples.size(), 78u);  // ten seconds
    const int64_t priming = CAacTranscoder().PrimingSamples();
    for (size_t k = 0; k < audioSamples.size(); ++k) {
        // The sound of AAC frame k begins at this time; the pictures around it in the file are
        // the ones of the next video sample's time.
        const double soundTime = static_cast<double>(static_cast<int64_t>(k) * 1024 - priming) / 8000.0;
        const auto videoBefore =
            std::lower_bound(videoOffsets.begin(), videoOffsets.end(), audioSamples[k].offset) - videoOffsets.begin();
        const double pictureTime = static_cast<double>(std::min<size_t>(videoBefore, videoOffsets.size() - 1)) / 25.0;
        ASSERT_LE(std::abs(soundTime - pictureTime), 1.0) << "AAC frame " << k << " at byte " << audioSamples[k].offset;
    }
}

// The MP4's AAC samples as ffmpeg reads them (every sample, the edit list aside), each given an
// ADTS header by ffmpeg's own writer.
std::vector<std::vector<uint8_t>> Mp4AacFrames(const std::string& mp4) {
    testing::TempDir dir;
    const testing::CommandResult r = testing::Run({"ffmpeg", "-v", "error", "-ignore_editlist", "1", "-i", mp4, "-map",
                                                   "0:a:0", "-c:a", "copy", "-f", "adts", dir / "copy.aac"});
    if (r.exitStatus != 0) return {};
    return testing::SplitAdts(testing::ReadFileBytes(dir / "copy.aac")).value_or(std::vector<std::vector<uint8_t>>{});
}

class AacCopyTest : public ::testing::Test {
protected:
    std::string MakeRecording(const std::string& name, size_t samples) {
        const std::vector<uint8_t>& codes = Speech(G711Law::ALaw).codes;
        std::vector<uint8_t> part(codes.begin(), codes.begin() + static_cast<long>(std::min(samples, codes.size())));
        testing::WriteFileBytes(m_dir / name, testing::BuildRecording(Video(), part, 25, {}));
        return m_dir / name;
    }
    // The copy holds exactly the MP4's frames, in order, with whole ADTS headers.
    void ExpectCopyOf(const std::string& mp4) {
        const std::vector<uint8_t> copy = testing::ReadFileBytes(m_copyPath);
        ASSERT_GE(copy.size(), 3u);
        EXPECT_EQ(copy[0], 0xFF);
        EXPECT_EQ(copy[1], 0xF1);
        EXPECT_EQ(copy[2], 0x6C);
        const auto frames = testing::SplitAdts(copy);
        ASSERT_TRUE(frames.has_value());
        const auto samples = Mp4AacFrames(mp4);
        EXPECT_FALSE(samples.empty());
        EXPECT_TRUE(*frames == samples) << frames->size() << " frames in the copy, " << samples.size()
                                        << " samples in the MP4";
    }

    testing::TempDir m_dir;
    std::string m_copyPath = m_dir / "copy.aac";
    Converter m_converter{MuxerSettings{false, m_copyPath}};
};

TEST_F(AacCopyTest, HoldsTheFramesOfTheLastConversionThatFfprobeReads) {
    const std::string first = MakeRecording("first.264", 30000);
    ASSERT_EQ(m_converter.Convert(first).status, RecordingResult::Outcome::Converted);
    ExpectCopyOf(m_dir / "first.mp4");
    const testing::CommandResult probe =
        testing::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,profile,sample_rate,channels",
                      "-of", "default=noprint_wrappers=1", m_copyPath});
    EXPECT_EQ(probe.out, "codec_name=aac\nprofile=LC\nsample_rate=8000\nchannels=1\n");
    EXPECT_EQ(probe.err, "");

    // A shorter second recording: the copy is cut, not overwritten in place.
    const std::string second = MakeRecording("second.264", 9000);
    ASSERT_EQ(m_converter.Convert(second).status, RecordingResult::Outcome::Converted);
    ExpectCopyOf(m_dir / "second.mp4");
}

TEST_F(AacCopyTest, StaysAsItWasWhenTheMp4CannotBeCreated) {
    ASSERT_EQ(m_converter.Convert(MakeRecording("first.264", 9000)).status, RecordingResult::Outcome::Converted);
    const std::vector<uint8_t> before = testing::ReadFileBytes(m_copyPath);
    // A folder where the MP4 would go.
    fs::copy_file(m_dir / "first.264", m_dir / "blocked.264");
    fs::create_directory(m_dir / "blocked.mp4");
    EXPECT_EQ(m_converter.Convert(m_dir / "blocked.264").status, RecordingResult::Outcome::Failed);
    EXPECT_EQ(testing::ReadFileBytes(m_copyPath), before);
}

// The copy is cut at the first video or audio record of a conversion whose MP4 file was begun,
// whatever becomes of that conversion: a file that holds no such record leaves the last copy as
// it was, video of which no frame can be decoded empties it though the recording then fails.
TEST_F(AacCopyTest, IsCutByTheFirstRecordOfAConversionThatFails) {
    ASSERT_EQ(m_converter.Convert(MakeRecording("first.264", 9000)).status, RecordingResult::Outcome::Converted);
    const std::vector<uint8_t> before = testing::ReadFileBytes(m_copyPath);
    testing::WriteFileBytes(m_dir / "header-only.264", std::vector<uint8_t>(512, 0));
    EXPECT_EQ(m_converter.Convert(m_dir / "header-only.264").status, RecordingResult::Outcome::Failed);
    EXPECT_EQ(testing::ReadFileBytes(m_copyPath), before);

    // Frames cut off from the stream's one SPS, which starts it.
    const std::vector<testing::AccessUnit> undecodable(Video().begin() + 1, Video().begin() + 10);
    ASSERT_TRUE(std::none_of(undecodable.begin(), undecodable.end(), [](const auto& unit) { return unit.hasSps; }));
    testing::WriteFileBytes(m_dir / "undecodable.264", testing::BuildRecording(undecodable, {}, 25, {}));
    EXPECT_EQ(m_converter.Convert(m_dir / "undecodable.264").status, RecordingResult::Outcome::Failed);
    EXPECT_TRUE(testing::ReadFileBytes(m_copyPath).empty());
}

TEST(AacCopy, ThatCannotBeWrittenIsAWarningAndTheMp4KeepsItsSound) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "rec.264", testing::BuildRecording(Video(), Speech(G711Law::ALaw).codes, 25, {}));
    Converter converter{MuxerSettings{false, dir / "missing-folder/copy.aac"}};
    const RecordingResult result = converter.Convert(dir / "rec.264");
    ASSERT_EQ(result.status, RecordingResult::Outcome::Converted);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("missing-folder/copy.aac"), std::string::npos) << result.warnings[0];
    ExpectSameSound(dir / "rec.mp4", Speech(G711Law::ALaw).expanded);
}

TEST_F(AacCopyTest, FromTheCommandLineHoldsTheLastRecordingOfTheRun) {
    const std::string first = MakeRecording("first.264", 30000);
    const std::string second = MakeRecording("second.264", 9000);
    const testing::CommandResult run =
        testing::Vardel({"--aac-copy", "copy.aac", "first.264", "second.264"}, m_dir.Path().string());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ExpectCopyOf(m_dir / "second.mp4");
}

// The command line refuses such a run before it starts; the converter itself still never cuts
// the recording it reads.
TEST_F(AacCopyTest, NeverReplacesTheRecordingItself) {
    const std::string recording = MakeRecording("rec.264", 9000);
    const std::vector<uint8_t> before = testing::ReadFileBytes(recording);
    Converter converter{MuxerSettings{false, recording}};
    const RecordingResult result = converter.Convert(recording);
    EXPECT_EQ(result.status, RecordingResult::Outcome::Converted);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("would replace the recording itself"), std::string::npos) << result.warnings[0];
    EXPECT_EQ(testing::ReadFileBytes(recording), before);
    ExpectSameSound(m_dir / "rec.mp4", std::vector<int16_t>(Speech(G711Law::ALaw).expanded.begin(),
                                                            Speech(G711Law::ALaw).expanded.begin() + 9000));
}

TEST(AacCopy, IsNotWrittenWithoutTheSetting) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "rec.264", testing::BuildRecording(Video(), Speech(G711Law::ALaw).codes, 25, {}));
    const testing::CommandResult run = testing::Vardel({"rec.264"}, dir.Path().string());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(testing::Tree(dir.Path()), (std::set<std::string>{"rec.264", "rec.mp4"}));
}

}  // namespace
}  // namespace vardel
