// One planned recording converted into its MP4 file: opened, read record by record into the
// muxer, and finished. The job tells its recording's start, progress and diagnostics through
// the callbacks; what came of it is returned, for the caller to tell. One job may convert many
// recordings one after the other, but never two at once.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "convert/ConversionReport.h"
#include "convert/ConversionSettings.h"
#include "muxer/CMp4Muxer.h"
#include "plan/ConversionPlan.h"
#include "record/RecordingReader.h"

namespace vardel {

class ConversionJob {
public:
    // Only the callbacks recordingStarted, bytesDone and diagnostic are heard of here.
    explicit ConversionJob(ConversionSettings settings = {}, ConversionCallbacks callbacks = {});

    // Converts `recording` into the MP4 file the plan gave it, watching `stop`; a recording the
    // plan refused is failed without being opened. `audioCodec` is the word the recording before
    // it handed on, and becomes the word this one hands on. With `finished`, a converted
    // recording's MP4 file is left there, complete, for the caller to put in place (until then
    // `result` tells what the file holds, not that it is in place); without, it is put in place.
    // False when the recording was not read at all: it could not be opened, or its MP4 file would
    // replace it.
    [[nodiscard]] bool Convert(const PlannedRecording& recording, int16_t& audioCodec, RecordingResult& result,
                               std::stop_token stop = {}, FinishedMp4* finished = nullptr);

private:
    // Convert, between the stop watched and the word handed on.
    [[nodiscard]] bool Run(const PlannedRecording& recording, RecordingResult& result);
    // The stop reaches the record loop, the waits for a pipe or device, and the moment a
    // finished MP4 would be put in place; Unwatch ends that when the recording is over.
    void WatchStop(std::stop_token stop);
    void UnwatchStop();
    // Tells why a recording was not read at all; false.
    [[nodiscard]] bool NotConverted(RecordingResult& result, RecordingResult::Outcome status, Status failure);
    // False when a stop was requested before the recording's end.
    [[nodiscard]] bool ReadRecords(RecordingResult& result);
    // The damaged regions passed over, and why the records ended early, as warnings.
    void AddReadingWarnings(RecordingResult& result);
    void Finish(RecordingResult& result);
    // Fails a recording whose MP4 file could not be created, without reading it.
    void CannotCreate(RecordingResult& result);
    // Fails a recording that was read whole but gives nothing to write: nothing is put in place.
    void GiveUp(RecordingResult& result, Status failure);

    ConversionSettings m_settings;
    ConversionCallbacks m_callbacks;
    std::stop_token m_stop;  // of the recording converted now; never stops outside one
    RecordingReader m_input;
    std::unique_ptr<CMp4Muxer> m_muxer;
    FinishedMp4* m_keepFinished = nullptr;  // where a finished MP4 file goes instead of in place
    std::string m_endWarning;               // why the records of the recording read now ended early
    int16_t m_audioCodec = -1;              // of the recording converted now: 7 mu-law, else A-law
};

}  // namespace vardel
