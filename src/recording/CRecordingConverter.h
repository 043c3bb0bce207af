// The conversion core: turns one recording into one MP4 file, and runs a selection (one file, or
// every recording directly inside a folder). One converter serves a whole run; the audio codec
// word of one recording carries over to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "muxer/CMp4Muxer.h"
#include "recording/ConversionPlan.h"
#include "recording/ConversionReport.h"
#include "recording/RecordingReader.h"

namespace vardel {

// What the front end picked: nothing yet, one file, or a folder. The numbers are those the
// selection has always had; any other value selects nothing.
enum class SelectionMode : int32_t { None = -1, File = 1, Folder = 2 };

struct ConversionSettings {
    MuxerSettings muxer;
    std::string outputFolder;  // empty: each MP4 file beside its recording
    unsigned jobs = 1;         // recordings of a batch converted at once (see ParallelBatch)
};

class CRecordingConverter {
public:
    explicit CRecordingConverter(ConversionSettings settings = {},
                                 ConversionCallbacks callbacks = {});

    // 1 when the recording was opened and read (the result callback tells what came of it); -1
    // when it could not be opened or its MP4 would replace it.
    [[nodiscard]] int ConvertRecording(const std::string& path);
    // The same for one recording of a plan, into the MP4 file the plan gave it; a recording the
    // plan refused is reported failed without being opened (-1).
    [[nodiscard]] int ConvertPlanned(const PlannedRecording& recording);
    // The recordings of a plan, in order, as one batch (batchPlanned tells the plan's totals),
    // up to `jobs` of them at once. A stop through `stop` works as it does for ConvertSelection.
    SelectionSummary ConvertPlan(const ConversionPlan& plan, std::stop_token stop = {});

    // SelectionMode::File converts `singlePath`. SelectionMode::Folder converts every recording
    // directly inside `folderPath` in name order, up to `jobs` of them at once; an empty folder
    // path converts the recordings of the working directory, by their bare names. The working
    // directory is never changed: other threads of the process rely on it. Any other mode
    // converts nothing.
    // The MP4 files of the selection are all decided before the first conversion (see
    // ConversionPlan): none replaces a recording of it, and no two share one name.
    // A stop requested through `stop` (from any thread) is seen between records and between
    // recordings: the recording being read is given up, leaving no file, and no other starts.
    // The recordings whose paths are in `leftOut` (as the selection gives them: the single path,
    // or the folder path made absolute joined to the name) are not part of the selection.
    SelectionSummary ConvertSelection(SelectionMode mode, const std::string& singlePath,
                                      const std::string& folderPath, std::stop_token stop = {},
                                      const std::set<std::string>& leftOut = {});

    // One recording of a batch converted side by side with others, on the calling thread: as if
    // the recording before it had left the audio codec word `audioCodec`, watching `stop`. The
    // result callback is not called; the result is returned. With `finished`, a converted
    // recording's MP4 file is left there, complete, for the caller to put in place (until then
    // the result tells what the file holds, not that it is in place).
    [[nodiscard]] RecordingResult ConvertJob(const PlannedRecording& recording, int16_t audioCodec, std::stop_token stop,
                                             FinishedMp4* finished = nullptr);

    int16_t AudioCodec() const { return m_audioCodec; }

private:
    [[nodiscard]] int Convert(const PlannedRecording& recording, RecordingResult& result);
    // The stop of a batch reaches the record loop, the waits for a pipe or device, and the
    // moment a finished MP4 would be put in place; Unwatch ends that when the batch is over.
    void WatchStop(std::stop_token stop);
    void UnwatchStop();
    // Converts `recordings` as one batch until a stop, counting what came of each.
    void ConvertEach(const std::vector<PlannedRecording>& recordings, SelectionSummary& summary);
    // Reports a recording that was not read at all; -1.
    [[nodiscard]] int NotConverted(RecordingResult& result, RecordingResult::Status status, Status failure);
    void ConvertFolder(const std::string& folderPath, const std::set<std::string>& leftOut, SelectionSummary& summary);
    void ConvertCounted(const PlannedRecording& recording, SelectionSummary& summary);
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
    std::stop_token m_stop;  // of the selection running now; never stops outside one
    RecordingReader m_input;
    std::unique_ptr<CMp4Muxer> m_muxer;
    FinishedMp4* m_keepFinished = nullptr;  // where a finished MP4 file goes instead of in place
    std::string m_endWarning;  // why the records of the recording read now ended early
    int16_t m_audioCodec = -1;  // carries over between recordings: 7 mu-law, else A-law
};

}  // namespace vardel
