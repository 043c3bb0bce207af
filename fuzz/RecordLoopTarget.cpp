// A whole recording through the conversion job, as the command line runs it. The recording is
// written to a file first: the job reads recordings by path, and a fuzzer can afford the write.
// Whatever the bytes, the job must end with either a complete MP4 whose tables locate every
// sample inside the file, or no MP4 at all, and never leave a temporary file behind; the
// reader, however it finds records again after damage, hands out only the input's own records;
// and the walk over them hands out the reader's records whatever its consumer asks of each.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "convert/CRecordingConverter.h"
#include "fuzz/FuzzTargets.h"
#include "record/RecordWalk.h"
#include "record/RecordingReader.h"
#include "support/AnnexB.h"
#include "support/Mp4Inspector.h"

namespace vardel::fuzz {
namespace {

namespace fs = std::filesystem;

// A folder of this process for the recording and its MP4, in memory where the system has such a
// folder, removed when the process ends.
class WorkFolder {
public:
    WorkFolder() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir;
        m_path = std::string(base) + "/vardel-fuzz-XXXXXX";
        Check(mkdtemp(m_path.data()) != nullptr, "cannot make a work folder");
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Pictures out of decoding order are shown one per frame time, each time once, the first at the
// start of the edit.
void CheckShownOncePerFrame(const testing::InspectedTrack& track) {
    Check(track.timeToSample.size() == 1 && track.hasEdit, "reordered pictures without one duration and an edit");
    const int64_t duration = track.timeToSample[0].second;
    std::vector<int64_t> shown;
    for (const auto& [count, offset] : track.compositionOffsets) {
        for (uint32_t k = 0; k < count; ++k) {
            shown.push_back(static_cast<int64_t>(shown.size()) * duration + offset - track.editMediaTime);
        }
    }
    std::sort(shown.begin(), shown.end());
    for (size_t k = 0; k < shown.size(); ++k) {
        Check(shown[k] == static_cast<int64_t>(k) * duration, "a frame time shows no picture, or two");
    }
}

// Every sample of every track lies inside the file, no two overlap, and the tables agree on how
// many there are.
void CheckTables(const testing::InspectedMovie& movie, uint64_t fileSize, const RecordingResult& result) {
    std::vector<testing::SampleLocation> all;
    for (const testing::InspectedTrack& track : movie.tracks) {
        uint64_t inStts = 0;
        for (const auto& [count, duration] : track.timeToSample) inStts += count;
        Check(inStts == track.sampleSizes.size(), "stts and stsz count different samples");
        const std::vector<testing::SampleLocation> samples = testing::LocateSamples(track);
        for (const testing::SampleLocation& sample : samples) {
            Check(sample.offset + sample.size <= fileSize, "a sample lies past the end of the file");
        }
        all.insert(all.end(), samples.begin(), samples.end());
        Check(samples.size() == track.sampleSizes.size(), "the chunks hold fewer samples than stsz");
        const size_t entries = std::max<size_t>(1, track.videoEntries.size());
        for (const auto& [firstChunk, perChunk, entry] : track.sampleToChunk) {
            Check(entry >= 1 && entry <= entries, "stsc names a sample entry that is not there");
        }
        uint64_t inCtts = 0;
        for (const auto& [count, offset] : track.compositionOffsets) {
            Check(offset >= 0, "a sample is shown before it is decoded");
            inCtts += count;
        }
        Check(!track.hasCompositionOffsets || inCtts == track.sampleSizes.size(),
              "ctts and stsz count different samples");
        if (track.hasCompositionOffsets) CheckShownOncePerFrame(track);
        uint32_t previous = 0;
        for (uint32_t sync : track.syncSamples) {
            Check(sync > previous && sync <= track.sampleSizes.size(), "stss names a sample out of order");
            previous = sync;
        }
        const uint64_t reported = track.handler == "vide" ? result.videoFramesWritten : result.audioFramesWritten;
        Check(track.sampleSizes.size() == reported, "the report and the MP4 differ on the sample count");
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < all.size(); ++i) {
        Check(all[i - 1].offset + all[i - 1].size <= all[i].offset, "two samples overlap");
    }
}

// Where each record the reader hands out lies, and its payload.
struct ReadRecordAt {
    uint64_t offset = 0;
    uint8_t kind = 0;
    uint32_t length = 0;
};

std::vector<ReadRecordAt> ReadRecords(const std::string& path, size_t readAhead, const uint8_t* data, size_t size) {
    std::vector<ReadRecordAt> records;
    RecordingReader reader(readAhead);
    if (!reader.Open(path) || !reader.SkipFileHeader()) return records;
    while (reader.ReadRecordHead(64) == RecordingReader::Next::Record) {
        const uint64_t at = reader.RecordOffset();
        const uint32_t length = reader.PayloadLength();
        // Nothing is invented: the record is the input's bytes where it says, its header as
        // the input has it, after the records before it.
        Check(at + kRecordHeaderSize + length <= size, "a record reaches past the input");
        Check(records.empty() || records.back().offset + kRecordHeaderSize + records.back().length <= at,
              "records overlap or go back");
        const RecordHeader header = ParseRecordHeader(data + at);
        Check(header.kind == reader.Header().kind && header.payloadLength == length,
              "a header that is not the input's");
        Check(std::equal(reader.Payload(), reader.Payload() + reader.PieceLength(), data + at + kRecordHeaderSize),
              "a payload that is not the input's");
        records.push_back({at, header.kind, length});
        if (reader.SkipPayload() != RecordingReader::Next::Record) break;
    }
    for (const DamagedRegion& region : reader.DamagedRegions()) {
        Check(region.begin < region.end && region.end <= size, "a damaged region outside the input");
    }
    return records;
}

// Asks of each record what the input's byte at the record's offset says (its pieces, or the
// rest passed over, or pieces until one passes the rest over), and checks what the walk hands
// out: the reader's records in order, every piece the input's bytes where the payload goes on,
// the end told once, last.
class CheckedConsumer : public RecordConsumer {
public:
    CheckedConsumer(const std::vector<ReadRecordAt>& expected, const uint8_t* data, size_t size)
        : m_expected(expected), m_data(data), m_size(size) {}

    Go Video(const WalkedRecord& record) override { return Take(record); }
    Go Audio(const WalkedRecord& record) override { return Take(record); }
    Go Other(const WalkedRecord& record) override { return Take(record); }
    Go Piece(const uint8_t* bytes, uint32_t length, bool last) override {
        Check(m_at + length <= m_end, "a piece reaches past its payload");
        Check(std::equal(bytes, bytes + length, m_data + m_at), "a piece that is not the input's");
        m_at += length;
        Check(last == (m_at == m_end), "the last piece is not the one that completes the payload");
        return m_answer == 2 ? Go::PassOver : Go::On;
    }
    void End(WalkEnd) override {
        Check(!m_ended, "the end told twice");
        m_ended = true;
    }
    void CheckAllHandedOut() const {
        Check(m_ended, "the end never told");
        Check(m_next == m_expected.size(), "the walk hands out other records than the reader");
    }

private:
    Go Take(const WalkedRecord& record) {
        Check(!m_ended, "a record after the end");
        Check(m_next < m_expected.size() && m_expected[m_next].offset == record.offset &&
                  m_expected[m_next].kind == record.kind,
              "the walk hands out other records than the reader");
        m_end = record.offset + kRecordHeaderSize + m_expected[m_next].length;
        const uint64_t media = m_end - record.media.length;  // where the media header, if any, ends
        Check(std::equal(record.media.bytes, record.media.bytes + record.media.pieceLength, m_data + media),
              "a head that is not the input's");
        m_at = media + record.media.pieceLength;
        Check(record.whole == (m_at == m_end), "a head said whole that is not");
        ++m_next;
        m_answer = m_data[record.offset % m_size] % 3;
        return m_answer == 1 ? Go::PassOver : Go::On;
    }

    const std::vector<ReadRecordAt>& m_expected;
    const uint8_t* m_data;
    size_t m_size;
    size_t m_next = 0;
    uint64_t m_at = 0;   // where the next piece starts in the input
    uint64_t m_end = 0;  // where the payload ends
    int m_answer = 0;
    bool m_ended = false;
};

// The records read do not depend on the read-ahead, nor on what the walk's consumer reads of them.
void CheckReader(const std::string& path, const uint8_t* data, size_t size) {
    const std::vector<ReadRecordAt> full = ReadRecords(path, RecordingReader::ReadAheadSize(), data, size);
    const std::vector<ReadRecordAt> small = ReadRecords(path, 64, data, size);
    Check(full.size() == small.size(), "a small read-ahead reads other records");
    for (size_t i = 0; i < full.size(); ++i) {
        Check(full[i].offset == small[i].offset, "a small read-ahead reads other records");
    }
    RecordingReader reader(64);
    if (!reader.Open(path)) return;
    CheckedConsumer consumer(full, data, size);
    WalkRecords(reader, consumer, WalkSettings{{}, 64});
    consumer.CheckAllHandedOut();
}

}  // namespace

int RecordLoop(const uint8_t* data, size_t size) {
    static const WorkFolder work;
    const std::string& folder = work.Path();
    const std::string input = folder + "/in.264";
    const std::string output = folder + "/in.mp4";
    const std::string copy = folder + "/copy.aac";
    testing::WriteFileBytes(input, std::vector<uint8_t>(data, data + size));
    CheckReader(input, data, size);

    // Nothing reads the file header, so its first byte may choose the writer's options: one
    // target then reaches the index in front of the media data and the ADTS copy too.
    ConversionSettings settings;
    settings.muxer.faststart = size > 0 && (data[0] & 1) != 0;
    if (size > 0 && (data[0] & 2) != 0) settings.muxer.aacCopyPath = copy;
    RecordingResult result;
    ConversionCallbacks callbacks;
    callbacks.recordingFinished = [&result](const RecordingResult& r) { result = r; };
    CRecordingConverter converter(settings, callbacks);
    Check(converter.ConvertRecording(input) == 1, "the recording was not read");

    const bool written = fs::exists(output);
    Check(written == (result.status == RecordingResult::Outcome::Converted),
          "an MP4 exists exactly when the report says converted: " + result.failure.Message());
    if (written) {
        try {
            CheckTables(testing::InspectMp4(output), fs::file_size(output), result);
        } catch (const std::runtime_error& e) {
            Check(false, std::string("the MP4 does not read back: ") + e.what());
        }
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        Check(name == "in.264" || name == "in.mp4" || name == "copy.aac", "left behind: " + name);
    }
    fs::remove(output);
    fs::remove(copy);
    return 0;
}

}  // namespace vardel::fuzz
