// Recordings damaged the ways cards, copies and recorders that lose power damage them: bits
// flipped, files cut short, garbage inserted, lengths zeroed or made huge. A few hundred such
// mutants (the same ones every run) go through the built vardel, each bounded in time and
// memory. Every run must end on its own with status 0 or 1, and leave either an MP4 that ffprobe
// reads without a word of complaint about the file, or no file at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "record/RecordFormat.h"
#include "support/AnnexB.h"
#include "support/InfoAgreement.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr auto kFileHeader = static_cast<size_t>(kFileHeaderSize);
constexpr auto kRecordHeader = static_cast<size_t>(kRecordHeaderSize);
// The address space a run of vardel may take. A length field believed as it stands, such as
// 0x7FFFFFFF, asks for about 2 GiB and fails against this bound.
constexpr long kMemoryBoundMb = 256;
// 64 MiB, compared with the peak memory measured for a run, which is counted in KiB.
constexpr long kResidentBoundKb = 64 * 1024;

// The two good recordings every mutant is made from: video of two shapes, audio in both laws
// and record sizes, media headers, every record kind, stray bytes at the end.
const std::vector<Bytes>& GoodRecordings() {
    // Made on first use and shared by both tests. Mutations take their recording by value, so
    // these originals stay as they were.
    static const std::vector<Bytes> recordings = [] {
        Bytes codes(12000);
        // A ramp of 64 codes, each held for 5 samples, so it repeats every 320: codes 0 to 4 are
        // 0xD5, codes 5 to 9 are 0xD5 ^ 1 = 0xD4.
        for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(0xD5 ^ (i / 5 % 64));
        // With repeat-headers x264 writes the parameter sets again at each keyframe, at most 10
        // frames apart here, so DamagedSps has several to choose from.
        const std::vector<AccessUnit> plain = SplitAccessUnits(ReadFileBytes(
            X264Stream({"-vf", "scale=160:120", "-t", "1", "-g", "10", "-x264-params", "repeat-headers=1"})));
        const std::vector<AccessUnit> high = SplitAccessUnits(
            ReadFileBytes(X264Stream({"-vf", "scale=176:144", "-frames:v", "12", "-g", "6", "-profile:v", "high",
                                      "-x264-params", "repeat-headers=1:interlaced=1:slices=2"})));
        RecordingLayout mulaw;
        mulaw.audioCodec = 7;
        mulaw.audioRecordSize = 160;
        return std::vector<Bytes>{BuildRecording(plain, codes, 25, RecordingLayout{}),
                                  BuildRecording(high, Bytes(codes.begin(), codes.begin() + 4000), 25, mulaw)};
    }();
    return recordings;
}

// Where each record of a good recording starts.
std::vector<size_t> RecordOffsets(const Bytes& recording) {
    std::vector<size_t> offsets;
    // Follows the stored lengths, so the recording must still be whole: the mutations below take
    // their offsets before they damage anything. The walk ends when what is left is too short for
    // a record header.
    for (size_t at = kFileHeader; at + kRecordHeader <= recording.size();) {
        offsets.push_back(at);
        at += kRecordHeader + ParseRecordHeader(recording.data() + at).payloadLength;
    }
    return offsets;
}

// Overwrites the four length bytes at offset 4 of the record, lowest byte first: 0x01020304 is
// stored as 04 03 02 01. The payload itself is not resized, which is what makes the length wrong.
void PutLength(Bytes& recording, size_t record, uint32_t length) {
    for (int i = 0; i < 4; ++i) recording[record + 4 + i] = static_cast<uint8_t>(length >> (8 * i));
}

// A source of choices: the same seed always gives the same mutant.
class Dice {
public:
    explicit Dice(uint32_t seed) : m_random(seed) {}
    // A plain remainder, because the standard fixes what mt19937 yields but not what its
    // distributions make of it. Zero choices give 0 instead of a division by zero.
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(m_random() % n); }
    // Both ends can come up, so callers pass the last valid index, not the size. `low` must not be
    // above `high`.
    size_t Between(size_t low, size_t high) { return low + Below(high - low + 1); }
    uint8_t Byte() { return static_cast<uint8_t>(m_random()); }
    Bytes Garbage(size_t size) {
        Bytes bytes(size);
        for (uint8_t& b : bytes) b = Byte();
        return bytes;
    }
    // The reference points into `items`, which must not be empty. Where a caller passes a
    // temporary vector, it has to copy the value within the same statement.
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(items.size())];
    }

private:
    // Each draw moves this on, so the number and order of draws belong to a mutant: one more draw
    // in a mutation changes what follows it.
    std::mt19937 m_random;
};

using Mutate = std::function<Bytes(Bytes recording, Dice& dice)>;

struct Family {
    // Names the test and seeds its mutants, so it must be unique and made of letters and digits; a
    // new name gives the family other mutants.
    const char* name;
    int mutants;
    Mutate mutate;
};

// GoogleTest finds this through the argument's namespace. Without it, a parameter would be printed
// as the raw bytes of the struct.
void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

// Flips bits in [from, to), which must not be empty. The same bit can be drawn twice and so be
// restored. The right side of ^= is evaluated first, so the bit is drawn before the position.
Bytes FlipBits(Bytes r, Dice& dice, size_t from, size_t to, size_t flips) {
    for (size_t i = 0; i < flips; ++i) r[dice.Between(from, to - 1)] ^= static_cast<uint8_t>(1u << dice.Below(8));
    return r;
}

const std::vector<Family>& Families() {
    static const std::vector<Family> families = {
        {"BitFlips", 40,
         [](Bytes r, Dice& d) {
             // Taken before the move, which may leave `r` empty by the time the other arguments
             // are evaluated.
             const size_t size = r.size();
             return FlipBits(std::move(r), d, kFileHeader, size, d.Between(1, 64));
         }},
        {"RecordHeaderBitFlips", 30,
         [](Bytes r, Dice& d) {
             // Flips change no sizes, so these offsets hold for all the rounds, even after a
             // length field has been hit.
             const std::vector<size_t> records = RecordOffsets(r);
             for (size_t i = d.Between(1, 3); i > 0; --i) {
                 const size_t record = d.Pick(records);
                 r = FlipBits(std::move(r), d, record, record + kRecordHeader, 1);
             }
             return r;
         }},
        {"CutShort", 30,
         [](Bytes r, Dice& d) {
             // Keeps 0 to size - 1 bytes: the result may be empty or end inside the file header.
             r.resize(d.Below(r.size()));
             return r;
         }},
        {"InsertedGarbage", 30,
         [](Bytes r, Dice& d) {
             const Bytes garbage = d.Garbage(d.Between(1, 4096));
             // Position 0 is possible, which pushes the file header away from the start of the
             // file.
             r.insert(r.begin() + static_cast<long>(d.Below(r.size())), garbage.begin(), garbage.end());
             return r;
         }},
        {"RemovedBytes", 20,
         [](Bytes r, Dice& d) {
             const size_t from = d.Between(kFileHeader, r.size() - 1);
             // The end may equal `from`, which removes nothing, or the file's size, which cuts off
             // the tail.
             r.erase(r.begin() + static_cast<long>(from), r.begin() + static_cast<long>(d.Between(from, r.size())));
             return r;
         }},
        {"ZeroLength", 20,
         [](Bytes r, Dice& d) {
             PutLength(r, d.Pick(RecordOffsets(r)), 0);
             return r;
         }},
        {"HugeLength", 30,
         [](Bytes r, Dice& d) {
             const size_t record = d.Pick(RecordOffsets(r));
             // The first three lie around the limits of signed and unsigned 32-bit numbers, the
             // fourth depends on how much of the file follows the record, and the last is at least
             // 16 MiB. It is drawn even when another is picked.
             const std::vector<uint32_t> lengths = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                                                    static_cast<uint32_t>(r.size() - record - 11),
                                                    static_cast<uint32_t>(d.Between(1u << 24, 0x7FFFFFFF))};
             PutLength(r, record, d.Pick(lengths));
             return r;
         }},
        {"LengthOffByAFew", 20,
         [](Bytes r, Dice& d) {
             const size_t record = d.Pick(RecordOffsets(r));
             // Three bytes are enough while payloads stay below 16 MiB; the top byte is taken as
             // zero and written back so.
             const uint32_t length = r[record + 4] | r[record + 5] << 8 | r[record + 6] << 16;
             const auto change = static_cast<uint32_t>(d.Between(1, 16));
             // Shortening stops at zero instead of wrapping to a huge length: 3 less 16 gives 0.
             PutLength(r, record, d.Below(2) == 0 ? length + change : length - std::min(length, change));
             return r;
         }},
        {"DamagedSps", 30,
         [](Bytes r, Dice& d) {
             const size_t sps = d.Pick(SpsOffsets(r));
             const size_t end = std::min(r.size(), sps + 24);
             // The first five bytes from the offset stay intact; the flips fall in the 19 after
             // them, or fewer at the end of the file.
             return FlipBits(std::move(r), d, sps + 5, end, d.Between(1, 6));
         }},
        {"DamagedMediaHeaders", 20,
         [](Bytes r, Dice& d) {
             for (const size_t record : RecordOffsets(r)) {
                 const size_t payload = record + kRecordHeader;
                 // The size is checked first, so that the two marker bytes are read within the
                 // file.
                 if (payload + 32 > r.size() || r[payload] != 0x09 || r[payload + 28] != 0x0D) continue;
                 // Each header found has one chance in three of getting a random byte, so a mutant
                 // may have several damaged or none.
                 if (d.Below(3) == 0) r[payload + d.Pick(std::vector<size_t>{0, 8, 9, 16, 28, 31})] = d.Byte();
             }
             return r;
         }},
        {"ShuffledRecords", 20,
         [](Bytes r, Dice& d) {
             const std::vector<size_t> records = RecordOffsets(r);
             // Never the last record, since the start of the next one marks where this one ends.
             const size_t which = d.Below(records.size() - 1);
             const Bytes record(r.begin() + static_cast<long>(records[which]),
                                r.begin() + static_cast<long>(records[which + 1]));
             // Copied to another place, sometimes instead of the record there.
             const size_t to = d.Pick(records);
             // Half the time the record is moved, not duplicated. `to` is not adjusted for the
             // erased bytes: with 50 erased before it, the copy lands 50 bytes further into the
             // old contents, perhaps inside a record. Past the new end, it is appended.
             if (d.Below(2) == 0)
                 r.erase(r.begin() + static_cast<long>(records[which]),
                         r.begin() + static_cast<long>(records[which + 1]));
             r.insert(r.begin() + static_cast<long>(std::min(to, r.size())), record.begin(), record.end());
             return r;
         }},
        {"StartCodesAndZeros", 10,
         [](Bytes r, Dice& d) {
             const size_t from = d.Between(kFileHeader, r.size() - 1);
             const size_t to = std::min(r.size(), from + d.Between(4, 2048));
             const bool zeros = d.Below(2) == 0;
             // Either all zeros or 00 00 00 01 over and over, the Annex B start code, with nothing
             // between one and the next.
             for (size_t i = from; i < to; ++i) r[i] = zeros ? 0 : (i - from) % 4 == 3 ? 1 : 0;
             return r;
         }},
    };
    return families;
}

// What became of one mutant.
struct Outcome {
    bool written = false;
    bool warned = false;  // vardel said what was damaged
    long peakMemoryKb = 0;
};

// Converts `recording` with vardel in a folder of its own and checks that the run ended well.
Outcome ConvertMutant(const Bytes& recording, bool faststart, const std::string& label) {
    TempDir dir;
    const std::string input = dir / "mutant.264";
    const std::string output = dir / "mutant.mp4";
    WriteFileBytes(input, recording);
    std::vector<std::string> argv = {BuiltProgram("vardel"), "-q"};
    if (faststart) argv.push_back("--faststart");
    argv.push_back(input);
    const CommandResult run = Run(Bounded(argv, {.seconds = 60, .addressSpaceMb = kMemoryBoundMb}));
    Outcome outcome;
    outcome.peakMemoryKb = run.peakMemoryKb;
    outcome.written = fs::exists(output);
    outcome.warned = !run.err.empty();  // -q leaves only warnings and errors
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The caller
    // learns of a failure through HasFailure().
    EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1)
        << label << ": exit status " << run.exitStatus << " (137: killed as hung; " << kSanitizerExitStatus
        << ": a sanitizer report)\n"
        << run.err;
    // Holds both ways: a refused recording leaves no MP4, and status 0 without one is a failure
    // too.
    EXPECT_EQ(outcome.written, run.exitStatus == 0) << label << ": " << run.err;
    // Sanitizers take much memory of their own, so the figure would say little about vardel.
    if (!kSanitized) {
        EXPECT_LT(run.peakMemoryKb, kResidentBoundKb) << label;
    }
    // The iterator lists hidden names as well, so a forgotten temporary file is noticed.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "mutant.264" || name == "mutant.mp4") << label << ": left behind " << name;
    }
    if (outcome.written) {
        EXPECT_EQ(ProbeComplaints(output), "") << label;
    }
    return outcome;
}

class CorruptionTest : public ::testing::TestWithParam<Family> {};

TEST_P(CorruptionTest, EveryMutantEndsWithAReadableMp4OrNone) {
    const Family& family = GetParam();
    int written = 0;
    int warned = 0;
    Outcome worst;
    std::string worstLabel;
    for (int i = 0; i < family.mutants; ++i) {
        // The seed depends on the family's name, so adding a family changes no other mutant.
        Dice dice(static_cast<uint32_t>(std::hash<std::string>{}(family.name)) + static_cast<uint32_t>(i));
        const size_t source = static_cast<size_t>(i) % GoodRecordings().size();
        const Bytes mutant = family.mutate(GoodRecordings()[source], dice);
        const std::string label = std::string(family.name) + " #" + std::to_string(i);
        // Sources alternate and every third mutant gets --faststart, so both recordings meet it:
        // #2 is made from the first, #5 from the second.
        const Outcome outcome = ConvertMutant(mutant, i % 3 == 2, label);
        written += outcome.written ? 1 : 0;
        warned += outcome.warned ? 1 : 0;
        if (outcome.peakMemoryKb > worst.peakMemoryKb) {
            worst = outcome;
            worstLabel = label;
        }
        // Stops at the first failure, so the file kept is the mutant that caused it. Its name is
        // fixed: a later failing family overwrites it.
        if (HasFailure()) {
            WriteFileBytes((fs::temp_directory_path() / "vardel-corruption-failure.264").string(), mutant);
            ADD_FAILURE() << label << " kept as " << (fs::temp_directory_path() / "vardel-corruption-failure.264");
            return;
        }
    }
    // The figures of the run, for the record.
    std::printf(
        "%s: %d mutants, %d converted (%d with a warning), %d refused without a file; most memory %ld KiB (%s)\n",
        family.name, family.mutants, written, warned, family.mutants - written, worst.peakMemoryKb, worstLabel.c_str());
}

// What --info says of each mutant is what its conversion stores and leaves out.
TEST_P(CorruptionTest, InfoCountsWhatTheConversionStores) {
    const Family& family = GetParam();
    TempDir dir;
    for (int i = 0; i < family.mutants; ++i) {
        // The mutants of the test above.
        Dice dice(static_cast<uint32_t>(std::hash<std::string>{}(family.name)) + static_cast<uint32_t>(i));
        // Seed and source must be worked out exactly as in that test, or the two would look at
        // different mutants.
        const size_t source = static_cast<size_t>(i) % GoodRecordings().size();
        WriteFileBytes(dir / "mutant.264", family.mutate(GoodRecordings()[source], dice));
        const std::string label = std::string(family.name) + " #" + std::to_string(i);
        ExpectInfoAgreesWithConversion(dir / "mutant.264", dir.Path().string(), label);
        if (HasFailure()) return;
    }
}

// Registering the tests calls Families() but not GoodRecordings(), so the streams are not encoded
// until a test runs.
INSTANTIATE_TEST_SUITE_P(Mutants, CorruptionTest, ::testing::ValuesIn(Families()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
