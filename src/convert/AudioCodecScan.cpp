#include "convert/AudioCodecScan.h"

#include <sys/stat.h>

#include "record/RecordFormat.h"
#include "record/RecordWalk.h"

namespace vardel {
namespace {

// Enough for a record header and the media header after it, or for a few small records at once.
constexpr size_t kScanReadAhead = 4096;

// Takes the heads of the records up to the first that carries the recording's codec word.
class CodecWordScan : public RecordConsumer {
public:
    Go Audio(const WalkedRecord& record) override {
        if (!record.codecWord) return Go::PassOver;
        m_found = {HandedOnCodec::Kind::Own, *record.codecWord};
        return Go::Stop;
    }
    // A file of many small records takes a while even so: a stop ends the look.
    void End(WalkEnd end) override {
        if (end == WalkEnd::Stopped) m_found = {HandedOnCodec::Kind::Unknown, 0};
    }
    HandedOnCodec Found() const { return m_found; }

private:
    HandedOnCodec m_found{HandedOnCodec::Kind::PassedOn, 0};
};

}  // namespace

HandedOnCodec ScanHandedOnCodec(const PlannedRecording& recording, std::stop_token stop) {
    const HandedOnCodec passedOn{HandedOnCodec::Kind::PassedOn, 0};
    if (!recording.refusal.Ok()) return passedOn;
    struct stat info {};
    if (stat(recording.path.c_str(), &info) != 0) return passedOn;  // it will not open either
    // A folder batch refuses anything but a regular file; a path named by the user is read
    // whatever it is, by its conversion alone.
    if (!S_ISREG(info.st_mode)) return recording.listed ? passedOn : HandedOnCodec{HandedOnCodec::Kind::Unknown, 0};

    RecordingReader reader(kScanReadAhead);
    reader.RequireRegularFiles(true);
    if (!reader.Open(recording.path)) return passedOn;
    return ScanHandedOnCodec(reader, stop);
}

HandedOnCodec ScanHandedOnCodec(RecordingReader& reader, std::stop_token stop) {
    CodecWordScan scan;
    WalkRecords(reader, scan, WalkSettings{std::move(stop), kMediaHeaderSize});
    return scan.Found();
}

}  // namespace vardel
