// Recordings damaged in the middle, the ways bad sectors, failed copies and recorders that lose
// power damage them: everything that survives the damage is read on, and nothing that is not a
// record of the recording becomes a frame or sound. The oracle is the good recording itself:
// its records, walked by the format's lengths, are what the damaged copy may give back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "record/RecordingReader.h"
#include "support/AnnexB.h"
#include "support/AudioOracle.h"
#include "support/H264Units.h"
#include "support/InfoAgreement.h"
#include "support/Mp4Inspector.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFileHeader = kFileHeaderSize;
constexpr size_t kRecordHeader = kRecordHeaderSize;

// A record of a good recording: where it lies in the file, its kind and its payload.
struct GoodRecord {
    size_t offset = 0;
    size_t end = 0;
    uint8_t kind = 0;
    Bytes payload;
};

std::vector<GoodRecord> RecordsOf(const Bytes& recording) {
    std::vector<GoodRecord> records;
    for (size_t at = kFileHeader; at + kRecordHeader <= recording.size();) {
        const RecordHeader header = ParseRecordHeader(recording.data() + at);
        const size_t end = at + kRecordHeader + header.payloadLength;
        if (end > recording.size()) break;
        records.push_back({at, end, header.kind,
                           Bytes(recording.begin() + static_cast<long>(at + kRecordHeader),
                                 recording.begin() + static_cast<long>(end))});
        at = end;
    }
    return records;
}

// Thirty seconds of 320x240 libx264 video with A-law speech, laid out as recorders write it:
// media headers, both video kinds, a record of another kind now and then, stray bytes at the end.
Bytes BuildGoodRecording(const std::vector<std::string>& x264Options) {
    const std::vector<AccessUnit> video = SplitAccessUnits(ReadFileBytes(X264Stream(x264Options)));
    const Bytes& speech = SpeechAsG711(kSpeechWords, G711Law::ALaw).codes;
    Bytes codes;
    while (codes.size() < video.size() * 320) codes.insert(codes.end(), speech.begin(), speech.end());
    codes.resize(video.size() * 320);
    return BuildRecording(video, codes, 25, RecordingLayout{});
}

const Bytes& GoodRecording() {
    static const Bytes recording =
        BuildGoodRecording({"-t", "30", "-g", "50", "-bf", "0", "-x264-params", "repeat-headers=1"});
    return recording;
}

// A damaged copy, and what the damage hit: byte ranges of the good recording overwritten or
// removed (an insertion is an empty range at its place), and where it lies in the copy.
struct Damaged {
    Bytes bytes;
    std::vector<std::pair<size_t, size_t>> hit;
    std::vector<std::pair<size_t, size_t>> inCopy;
};

class Damager {
public:
    explicit Damager(uint32_t seed) : m_random(seed) {}
    size_t Below(size_t n) { return static_cast<size_t>(m_random() % n); }
    // A place between a tenth and nine tenths of the way.
    double Somewhere() { return 0.1 + 0.8 * std::uniform_real_distribution<double>()(m_random); }
    Bytes Garbage(size_t size) {
        Bytes bytes(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(m_random());
        return bytes;
    }

private:
    std::mt19937 m_random;
};

// The damages are made one after the other on a copy whose later bytes have not moved yet: each
// works at a place of the good recording, after the previous one.
void Overwrite(Damaged& d, size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), d.bytes.begin() + static_cast<long>(at));
    d.hit.emplace_back(at, at + with.size());
    d.inCopy.emplace_back(at, at + with.size());
}

void Remove(Damaged& d, size_t at, size_t count) {
    d.bytes.erase(d.bytes.begin() + static_cast<long>(at), d.bytes.begin() + static_cast<long>(at + count));
    d.hit.emplace_back(at, at + count);
    d.inCopy.emplace_back(at, at);
}

void Insert(Damaged& d, size_t at, const Bytes& garbage) {
    d.bytes.insert(d.bytes.begin() + static_cast<long>(at), garbage.begin(), garbage.end());
    d.hit.emplace_back(at, at);
    d.inCopy.emplace_back(at, at + garbage.size());
}

void SetLength(Damaged& d, const GoodRecord& record, uint32_t length) {
    Bytes field(4);
    for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(length >> (8 * i));
    Overwrite(d, record.offset + 4, field);
}

// The first record of the good recording at or after `fraction` of its size.
const GoodRecord& RecordNear(const std::vector<GoodRecord>& records, double fraction, size_t size) {
    const auto at = static_cast<size_t>(fraction * static_cast<double>(size));
    return *std::find_if(records.begin(), records.end(), [at](const GoodRecord& r) { return r.offset >= at; });
}

struct DamageCase {
    const char* name;
    std::function<void(Damaged&, const std::vector<GoodRecord>&, Damager&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const std::vector<DamageCase>& DamageCases() {
    static const std::vector<DamageCase> cases = {
        {"ZerosOfABadSectorRun",
         [](Damaged& d, const std::vector<GoodRecord>&, Damager& r) {
             Overwrite(d, kFileHeader + r.Below(d.bytes.size() - 5000), Bytes(4096, 0));
         }},
        {"BytesMissingFromACopy", [](Damaged& d, const std::vector<GoodRecord>&,
                                     Damager& r) { Remove(d, kFileHeader + r.Below(d.bytes.size() - 2000), 1000); }},
        {"ALengthFarTooLong",
         [](Damaged& d, const std::vector<GoodRecord>& g, Damager& r) {
             SetLength(d, RecordNear(g, r.Somewhere(), d.bytes.size()), 0x7FFFFFF0u);
         }},
        {"ALengthTooLongInsideTheFile",
         [](Damaged& d, const std::vector<GoodRecord>& g, Damager& r) {
             const GoodRecord& record = RecordNear(g, r.Somewhere(), d.bytes.size());
             SetLength(d, record, static_cast<uint32_t>(record.payload.size() + 5000));
         }},
        {"ALengthTooShort",
         [](Damaged& d, const std::vector<GoodRecord>& g, Damager& r) {
             const GoodRecord& record = RecordNear(g, r.Somewhere(), d.bytes.size());
             SetLength(d, record,
                       static_cast<uint32_t>(record.payload.size() -
                                             std::min<size_t>(record.payload.size(), 1 + r.Below(60))));
         }},
        {"ARecordHeaderZeroed",
         [](Damaged& d, const std::vector<GoodRecord>& g, Damager& r) {
             Overwrite(d, RecordNear(g, r.Somewhere(), d.bytes.size()).offset, Bytes(kRecordHeader, 0));
         }},
        {"GarbageRightAfterTheFileHeader",
         [](Damaged& d, const std::vector<GoodRecord>&, Damager& r) { Overwrite(d, kFileHeader, r.Garbage(512)); }},
        {"ScatteredRandomBytes",
         [](Damaged& d, const std::vector<GoodRecord>&, Damager& r) {
             std::vector<size_t> places;
             for (int i = 0; i < 40; ++i) places.push_back(kFileHeader + r.Below(d.bytes.size() - kFileHeader));
             std::sort(places.begin(), places.end());
             for (size_t at : places) Overwrite(d, at, r.Garbage(1));
         }},
        {"GarbageInserted",
         [](Damaged& d, const std::vector<GoodRecord>&, Damager& r) {
             Insert(d, kFileHeader + r.Below(d.bytes.size() - kFileHeader), r.Garbage(1 + r.Below(4000)));
         }},
        {"SeveralDamagesInOneFile",
         [](Damaged& d, const std::vector<GoodRecord>& g, Damager& r) {
             const size_t size = d.bytes.size();
             Overwrite(d, kFileHeader + r.Below(size / 4), Bytes(4096, 0));
             SetLength(d, RecordNear(g, 0.4, size), 0xFFFFFFFFu);
             Overwrite(d, size / 2 + r.Below(size / 8), r.Garbage(2000));
             Remove(d, size * 3 / 4 + r.Below(size / 8), 3000);
         }},
    };
    return cases;
}

Damaged Damage(const Bytes& good, const DamageCase& c, uint32_t seed) {
    Damaged d{good, {}, {}};
    Damager random(seed);
    c.damage(d, RecordsOf(good), random);
    return d;
}

// Whether the damage touched the bytes [begin, end) of the good recording.
bool Touched(const Damaged& d, size_t begin, size_t end) {
    return std::any_of(d.hit.begin(), d.hit.end(), [&](const std::pair<size_t, size_t>& h) {
        if (h.first == h.second) return begin < h.first && h.first < end;
        return std::max(begin, h.first) < std::min(end, h.second);
    });
}

struct ReadRecord {
    uint8_t kind = 0;
    Bytes payload;
};

struct ReadBack {
    std::vector<ReadRecord> records;
    std::vector<DamagedRegion> regions;
};

// Every record the reader hands out, read as the conversion reads them.
ReadBack ReadAll(const std::string& path, size_t readAhead) {
    RecordingReader reader(readAhead);
    ReadBack back;
    if (!reader.Open(path) || !reader.SkipFileHeader()) return back;
    while (reader.ReadRecord() == RecordingReader::Next::Record) {
        ReadRecord record{reader.Header().kind, Bytes(reader.Payload(), reader.Payload() + reader.PieceLength())};
        while (reader.PayloadLeft() > 0 && reader.ReadPiece() == RecordingReader::Next::Record) {
            record.payload.insert(record.payload.end(), reader.Payload(), reader.Payload() + reader.PieceLength());
        }
        back.records.push_back(std::move(record));
    }
    back.regions = reader.DamagedRegions();
    return back;
}

// The same through a named pipe that a thread of the test writes into.
ReadBack ReadThroughAPipe(const Bytes& bytes, const std::string& path) {
    fs::remove(path);
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The reader may stop before the end (damage up to it): the writer then hears no more.
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        for (size_t done = 0; fd >= 0 && done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0) close(fd);
    });
    ReadBack back = ReadAll(path, RecordingReader::ReadAheadSize());
    writer.join();
    return back;
}

struct Recovery {
    size_t intact[2] = {0, 0};     // video, audio records the damage did not touch
    size_t recovered[2] = {0, 0};  // of those, read back as they were
};

// Matches what the reader gave back against the good recording, in order: each record read must
// be a good record as it was, or one the damage touched (see below). Anything else is damage
// taken for a record.
Recovery Match(const std::vector<GoodRecord>& good, const Damaged& d, const ReadBack& back, const std::string& label) {
    Recovery recovery;
    auto slot = [](uint8_t kind) { return IsVideoRecord(kind) ? 0 : 1; };
    for (const GoodRecord& g : good) {
        if (IsMediaRecord(g.kind) && !Touched(d, g.offset, g.end)) recovery.intact[slot(g.kind)]++;
    }
    size_t next = 0;
    for (size_t i = 0; i < back.records.size(); ++i) {
        const ReadRecord& read = back.records[i];
        size_t found = next;
        while (found < good.size() && (good[found].kind != read.kind || good[found].payload != read.payload)) ++found;
        if (found < good.size()) {
            if (IsMediaRecord(read.kind) && !Touched(d, good[found].offset, good[found].end))
                recovery.recovered[slot(read.kind)]++;
            next = found + 1;
            continue;
        }
        // A record the damage touched: its kind and length as they were (its payload hit), or
        // its length alone made shorter (its payload's start as it was).
        auto damagedRecord = [&](const GoodRecord& g) {
            if (g.kind != read.kind || !Touched(d, g.offset, g.end)) return false;
            const bool headerAsItWas = read.payload.size() == g.payload.size();
            const bool startOfIt = read.payload.size() < g.payload.size() &&
                                   std::equal(read.payload.begin(), read.payload.end(), g.payload.begin());
            return headerAsItWas || startOfIt;
        };
        found = next;
        while (found < good.size() && !damagedRecord(good[found])) ++found;
        if (found == good.size()) {
            ADD_FAILURE() << label << ": record " << i << " read back (kind " << int{read.kind} << ", "
                          << read.payload.size() << " bytes) is no record of the recording";
            break;
        }
        next = found + 1;
    }
    return recovery;
}

// Each region passed over lies at some damage: within the largest record of it.
void ExpectRegionsAtTheDamage(const Damaged& d, const ReadBack& back, size_t slack, const std::string& label) {
    for (const DamagedRegion& region : back.regions) {
        EXPECT_TRUE(std::any_of(d.inCopy.begin(), d.inCopy.end(),
                                [&](const std::pair<size_t, size_t>& at) {
                                    return region.begin < at.second + slack && at.first < region.end + slack;
                                }))
            << label << ": bytes " << region.begin << "-" << region.end << " passed over where nothing was damaged";
    }
}

size_t LargestRecord(const std::vector<GoodRecord>& records) {
    size_t largest = 0;
    for (const GoodRecord& r : records) largest = std::max(largest, r.end - r.offset);
    return largest;
}

class DamageRecoveryTest : public ::testing::TestWithParam<DamageCase> {};

// Ten copies damaged in ten places (the same ones every run).
TEST_P(DamageRecoveryTest, EverythingThatSurvivesIsReadAndNothingElse) {
    const std::vector<GoodRecord> good = RecordsOf(GoodRecording());
    TempDir dir;
    size_t intact[2] = {0, 0};
    size_t recovered[2] = {0, 0};
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const std::string label = std::string(GetParam().name) + " #" + std::to_string(seed);
        const Damaged damaged = Damage(GoodRecording(), GetParam(), seed);
        const std::string path = dir / "damaged.264";
        WriteFileBytes(path, damaged.bytes);

        const ReadBack back = ReadAll(path, RecordingReader::ReadAheadSize());
        const Recovery recovery = Match(good, damaged, back, label);
        ExpectRegionsAtTheDamage(damaged, back, LargestRecord(good), label);
        for (int k = 0; k < 2; ++k) {
            intact[k] += recovery.intact[k];
            recovered[k] += recovery.recovered[k];
            // One damage costs a few records at most, never what lies behind it.
            EXPECT_GE(recovery.recovered[k] + 8, recovery.intact[k]) << label << (k == 0 ? ": video" : ": audio");
        }
        // Through a pipe, whose bytes come once, the same records and regions (the damage lies
        // within the read-ahead: these records are a few kilobytes).
        const ReadBack piped = ReadThroughAPipe(damaged.bytes, dir / "pipe.264");
        ASSERT_EQ(piped.records.size(), back.records.size()) << label;
        for (size_t i = 0; i < back.records.size(); ++i) {
            EXPECT_TRUE(piped.records[i].kind == back.records[i].kind &&
                        piped.records[i].payload == back.records[i].payload)
                << label << ": record " << i;
        }
        ASSERT_EQ(piped.regions.size(), back.regions.size()) << label;
        for (size_t i = 0; i < back.regions.size(); ++i) {
            EXPECT_EQ(piped.regions[i].begin, back.regions[i].begin) << label;
            EXPECT_EQ(piped.regions[i].end, back.regions[i].end) << label;
        }
        // A look at the records' heads through a small read-ahead finds the same records.
        const ReadBack heads = ReadAll(path, 4096);
        ASSERT_EQ(heads.records.size(), back.records.size()) << label;
        for (size_t i = 0; i < back.records.size(); ++i)
            EXPECT_EQ(heads.records[i].kind, back.records[i].kind) << label;
        EXPECT_EQ(heads.regions.size(), back.regions.size()) << label;
        if (HasFailure()) {
            WriteFileBytes((fs::temp_directory_path() / "vardel-damage-failure.264").string(), damaged.bytes);
            FAIL() << label << " kept as " << (fs::temp_directory_path() / "vardel-damage-failure.264");
        }
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(static_cast<double>(recovered[k]), 0.99 * static_cast<double>(intact[k]))
            << (k == 0 ? "video" : "audio");
    }
    std::printf("%s: %zu of %zu intact video records and %zu of %zu intact audio records read back\n", GetParam().name,
                recovered[0], intact[0], recovered[1], intact[1]);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageRecoveryTest, ::testing::ValuesIn(DamageCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// When each stream of an MP4 file starts and how long it lasts, in seconds, as ffprobe reads it.
struct StreamTimes {
    double videoStart = -1;
    double video = -1;
    double audioStart = -1;
    double audio = -1;
};

StreamTimes ProbeStreamTimes(const std::string& mp4) {
    const CommandResult probe = Run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time,duration", "-of", "csv=p=0", mp4});
    StreamTimes times;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        std::string type, start, duration;
        std::getline(cells, type, ',');
        std::getline(cells, start, ',');
        std::getline(cells, duration, ',');
        (type == "video" ? times.videoStart : times.audioStart) = std::atof(start.c_str());
        (type == "video" ? times.video : times.audio) = std::atof(duration.c_str());
    }
    return times;
}

// The built vardel on each kind of damage: a readable MP4, one warning per damaged region with
// its byte range, the count on the recording's line, and picture and sound that lost the same
// span of time.
TEST_P(DamageRecoveryTest, TheConversionSaysWhatWasSkippedAndKeepsPictureAndSoundInStep) {
    TempDir dir;
    const Damaged damaged = Damage(GoodRecording(), GetParam(), 1);
    WriteFileBytes(dir / "cam.264", damaged.bytes);
    const CommandResult run = Vardel({dir / "cam.264"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(ProbeComplaints(dir / "cam.mp4"), "");

    const std::regex warning(
        R"(vardel: .*cam\.264: warning: bytes (\d+)-(\d+) damaged: skipped, (about \d+ video frames? and \d+ audio records?|about \d+ (video frames?|audio records?)|less than a record) lost, conversion went on\n)");
    size_t regions = 0;
    for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), warning); it != std::sregex_iterator(); ++it) {
        EXPECT_LT(std::stoull((*it)[1]), std::stoull((*it)[2])) << it->str();
        ++regions;
    }
    const std::string counted =
        regions == 0
            ? std::string("of audio\n")
            : ", " + std::to_string(regions) + (regions == 1 ? " damaged region" : " damaged regions") + " skipped\n";
    EXPECT_NE(run.err.find(counted), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("warning: bytes"), regions == 0 ? std::string::npos : run.err.find("warning: bytes"))
        << run.err;
    // Frames before the first SPS cannot be decoded and are left out (damage at the start of a
    // recording can take its SPS away), which is said on a line of its own.
    std::smatch note;
    const bool leftOut = std::regex_search(
        run.err, note, std::regex(R"(note: (\d+) frames? before the first key frame with its picture settings)"));
    const double leftOutSeconds = leftOut ? std::stod(note[1]) / 25 : 0;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), static_cast<long>(regions + 2 + (leftOut ? 1 : 0)))
        << run.err;

    // What each lost is the same span of time, within a record or two (and an AAC frame); the
    // pictures after frames left out start where the recording has them.
    const StreamTimes times = ProbeStreamTimes(dir / "cam.mp4");
    EXPECT_NEAR(times.videoStart, leftOutSeconds, 0.001) << run.err;
    EXPECT_EQ(times.audioStart, 0) << run.err;
    EXPECT_NEAR(times.videoStart + times.video, times.audio, 0.2) << run.err;
}

// What --info says of each damaged copy is what its conversion stores and leaves out.
TEST_P(DamageRecoveryTest, InfoCountsWhatTheConversionStores) {
    TempDir dir;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        WriteFileBytes(dir / "cam.264", Damage(GoodRecording(), GetParam(), seed).bytes);
        const std::string label = std::string(GetParam().name) + " #" + std::to_string(seed);
        ExpectInfoAgreesWithConversion(dir / "cam.264", dir.Path().string(), label);
    }
}

// A pipe is read as the file is: the same MP4, to the byte, where the damage lies within the
// read-ahead (records here are a few kilobytes).
TEST_P(DamageRecoveryTest, APipeGivesWhatTheFileGives) {
    TempDir dir;
    WriteFileBytes(dir / "cam.264", Damage(GoodRecording(), GetParam(), 2).bytes);
    fs::create_directory(dir.Path() / "file");
    fs::create_directory(dir.Path() / "pipe");
    ASSERT_EQ(Vardel({"-q", "-o", dir / "file", dir / "cam.264"}).exitStatus, 0);
    const CommandResult piped = testing::Run({"sh", "-c", "cat \"$1\" | exec \"$2\" -q -o \"$3\" /dev/stdin", "sh",
                                              dir / "cam.264", BuiltProgram("vardel"), dir / "pipe"});
    EXPECT_EQ(piped.exitStatus, 0) << piped.err;
    if (ReadFileBytes(dir / "pipe/stdin.mp4") != ReadFileBytes(dir / "file/cam.mp4")) {
        const std::string kept = (fs::temp_directory_path() / "vardel-pipe-failure.264").string();
        fs::copy_file(dir / "cam.264", kept, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << "the pipe gave another MP4 than the file; the recording is kept as " << kept;
    }
}

// Files that are no recording at all still fail as such, with nothing else said, and in about
// the time it takes to read them: the look for records runs over them once.
TEST(DamageRecovery, OtherFilesAreStillNoRecordings) {
    TempDir dir;
    Damager random(5);
    WriteFileBytes(dir / "random.264", random.Garbage(16 << 20));
    WriteFileBytes(dir / "zeros.264", Bytes(4 << 20, 0));
    ASSERT_EQ(testing::Run(
                  {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", kTestPictures, "-frames:v", "1", dir / "picture.jpg"})
                  .exitStatus,
              0);
    ASSERT_EQ(testing::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", kTestPictures, "-t", "2", "-c:v", "libx264",
                            "-f", "mp4", dir / "movie.m4v"})
                  .exitStatus,
              0);
    // An MPEG transport stream is full of start codes.
    ASSERT_EQ(
        testing::Run({"ffmpeg", "-v", "error", "-i", dir / "movie.m4v", "-c", "copy", dir / "movie.ts"}).exitStatus, 0);
    ASSERT_EQ(testing::Run({"zip", "-q", "-0", dir / "archive.zip", dir / "movie.ts"}).exitStatus, 0);
    for (const char* name : {"random.264", "zeros.264", "picture.jpg", "movie.m4v", "movie.ts", "archive.zip"}) {
        const CommandResult run = testing::Run(Bounded(VardelCommand({"-q", dir / name}), {.seconds = 60}));
        EXPECT_EQ(run.exitStatus, 1) << name;
        EXPECT_EQ(run.err, "vardel: " + (dir / name) + ": no video or audio records: not a recording?\n") << name;
    }
}

// A recorder that set space aside leaves zeros after the last record (here after the few stray
// bytes of a record it began): they hold no records, and nothing is said of them.
TEST(DamageRecovery, ZerosAfterTheLastRecordAreNoDamage) {
    TempDir dir;
    Bytes recording = GoodRecording();
    recording.resize(recording.size() + (1 << 20), 0);
    WriteFileBytes(dir / "cam.264", recording);
    const ReadBack back = ReadAll(dir / "cam.264", RecordingReader::ReadAheadSize());
    EXPECT_TRUE(back.regions.empty());
    EXPECT_EQ(back.records.size(), RecordsOf(GoodRecording()).size());
}

// Damage inside a frame larger than the read-ahead: bytes missing in its third megabyte make its
// length reach into the records after it, which are read all the same.
TEST(DamageRecovery, RecordsAfterALargeDamagedFrameAreRead) {
    const std::vector<AccessUnit> video = SplitAccessUnits(
        ReadFileBytes(X264Stream({"-t", "1", "-g", "10", "-bf", "0", "-x264-params", "repeat-headers=1"})));
    RecordingBuilder builder;
    for (size_t i = 0; i < 5; ++i) builder.Video(video[i].bytes);
    builder.Video(Cat({video[5].bytes, Filler(3 << 20)}));
    for (size_t i = 6; i < video.size(); ++i) builder.Video(video[i].bytes);
    const std::vector<GoodRecord> good = RecordsOf(builder.Data());
    Damaged damaged{builder.Data(), {}, {}};
    Remove(damaged, good[5].offset + (5 << 19), 1000);
    TempDir dir;
    WriteFileBytes(dir / "cam.264", damaged.bytes);

    const ReadBack back = ReadAll(dir / "cam.264", RecordingReader::ReadAheadSize());
    const Recovery recovery = Match(good, damaged, back, "large frame");
    EXPECT_EQ(recovery.recovered[0], recovery.intact[0]);
    EXPECT_EQ(recovery.intact[0], video.size() - 1);
    ASSERT_EQ(back.regions.size(), 1u);
    EXPECT_EQ(back.regions[0].begin, good[5].offset);
}

// Pictures coded out of display order: those after the damage are shown after those before it,
// each frame time showing one picture.
TEST(DamageRecovery, PicturesAfterTheDamageAreShownAfterThoseBeforeIt) {
    const Bytes good = BuildGoodRecording({"-t", "10", "-g", "50", "-bf", "3", "-x264-params", "repeat-headers=1"});
    const std::vector<GoodRecord> records = RecordsOf(good);
    Damaged damaged{good, {}, {}};
    Overwrite(damaged, RecordNear(records, 0.5, good.size()).offset + 100, Bytes(8192, 0));
    TempDir dir;
    WriteFileBytes(dir / "cam.264", damaged.bytes);
    const CommandResult run = Vardel({"-q", dir / "cam.264"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("damaged: skipped"), std::string::npos) << run.err;
    EXPECT_EQ(ProbeComplaints(dir / "cam.mp4"), "");
    std::vector<int64_t> shown;
    const ProbedStream video = ProbeStream(dir / "cam.mp4", 0);
    for (const ProbedPacket& packet : video.packets) shown.push_back(packet.pts);
    ASSERT_FALSE(shown.empty());
    std::sort(shown.begin(), shown.end());
    const int64_t frame = video.packets[0].duration;
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[0] + static_cast<int64_t>(i) * frame) << i;
}

TEST(DamageRecovery, AGoodRecordingHasNoDamagedRegion) {
    TempDir dir;
    WriteFileBytes(dir / "good.264", GoodRecording());
    const ReadBack back = ReadAll(dir / "good.264", RecordingReader::ReadAheadSize());
    EXPECT_TRUE(back.regions.empty());
    EXPECT_EQ(back.records.size(), RecordsOf(GoodRecording()).size());
}

}  // namespace
}  // namespace vardel::testing
