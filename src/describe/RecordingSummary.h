// What a recording holds, told without converting it: its records by kind, its video as the
// conversion would store it (pictures, sizes, profile, frame rate and where that came from), its
// sound and G.711 law, the damaged regions the conversion would pass over, and whether anything
// could be converted at all. Read with the conversion's own reader from the heads of the records
// (a video frame's parameter sets and first slices; an audio record's media header), passing
// over the rest of each payload. Values only: the front ends put them into words.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/Status.h"
#include "muxer/VideoSurvey.h"
#include "plan/ConversionPlan.h"
#include "record/DamageReport.h"
#include "record/RecordingReader.h"

namespace vardel {

enum class AudioLaw { ALaw, MuLaw };

// Where the law of a recording's sound comes from.
enum class AudioLawSource {
    MediaHeader,       // the codec word of its own first audio media header
    EarlierRecording,  // none of its own: the word an earlier recording of the run left
    Default,           // neither: A-law
};

struct AudioSummary {
    uint64_t samples = 0;  // G.711 code words, 8000 a second
    AudioLaw law = AudioLaw::ALaw;
    AudioLawSource lawSource = AudioLawSource::Default;

    double Seconds() const { return static_cast<double>(samples) / 8000.0; }
};

struct DamageSummary {
    DamagedRegion region;  // the bytes passed over
    DamageLoss lost;       // about how much they held
};

// How the records of a recording ended.
enum class RecordsEnd {
    Complete,   // at the end of the file (stray bytes and damage at the end passed over)
    Cut,        // the last record reaches past the end of the file
    ReadError,  // the system failed to read (`readFailure`)
    Stopped,    // a stop was requested: the summary holds what was read until then
};

struct RecordingSummary {
    std::string path;
    uint64_t size = 0;  // bytes on disk; 0 for a pipe or device
    // Why the recording could not be read at all (missing, unreadable, a folder), as its
    // conversion would fail; OK when it could be. When it is not OK, nothing else holds.
    Status failure;
    // The conversion would fail with this, after reading it: no media records at all, or no
    // video frame to store and no sound (NothingToConvert.h). OK when there is something to
    // convert.
    Status nothingToConvert;

    uint64_t videoRecords = 0;
    uint64_t audioRecords = 0;
    uint64_t otherRecords = 0;  // of kinds the conversion reads and drops
    VideoSurveyResult video;
    AudioSummary audio;
    std::vector<DamageSummary> damage;  // in the order of the file
    RecordsEnd end = RecordsEnd::Complete;
    uint64_t endOffset = 0;  // where the cut record, or the failed read, starts
    Status readFailure;      // the reader's, when the records ended in RecordsEnd::ReadError

    // The codec word the recording leaves for the next one of its run (see AudioCodecScan.h).
    int16_t audioCodecAfter = -1;

    bool Readable() const { return failure.Ok(); }
    // A recording the conversion would make an MP4 file of.
    bool Convertible() const { return failure.Ok() && nothingToConvert.Ok(); }
};

// Describes one recording of a run, after recordings that left the audio codec word
// `audioCodecBefore` (-1 at the start of a run). A folder's recordings must be regular files,
// as for the conversion. A stop requested through `stop` ends the reading early (RecordsEnd::Stopped).
[[nodiscard]] RecordingSummary SummarizeRecording(const PlannedRecording& recording, int16_t audioCodecBefore,
                                                  std::stop_token stop = {});

// Describes the recordings of a run in order, handing the codec word on from each to the next as
// the conversion does; `described` hears each summary as soon as it is done.
void SummarizeRecordings(const std::vector<PlannedRecording>& recordings,
                         const std::function<void(const RecordingSummary&)>& described, std::stop_token stop = {});

}  // namespace vardel
