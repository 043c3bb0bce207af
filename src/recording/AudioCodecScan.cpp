#include "recording/AudioCodecScan.h"

#include <sys/stat.h>

#include "recording/RecordFormat.h"
#include "recording/RecordingReader.h"

namespace vardel {
namespace {

// Enough for a record header and the media header after it, or for a few small records at once.
constexpr size_t kScanReadAhead = 4096;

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
    const HandedOnCodec passedOn{HandedOnCodec::Kind::PassedOn, 0};
    if (!reader.SkipFileHeader()) return passedOn;
    for (;;) {
        // A file of many small records takes a while even so.
        if (stop.stop_requested()) return {HandedOnCodec::Kind::Unknown, 0};
        if (reader.ReadRecordHead(kMediaHeaderSize) != RecordingReader::Next::Record) return passedOn;
        if (IsAudioRecord(reader.Header().kind)) {
            if (const auto header = reader.Media().header) return {HandedOnCodec::Kind::Own, static_cast<int16_t>(header->audioCodec)};
        }
        if (reader.SkipPayload() != RecordingReader::Next::Record) return passedOn;
    }
}

}  // namespace vardel
