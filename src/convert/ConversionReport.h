// What leaves the conversion core: the plan of a batch, progress while a recording is read, one
// result per recording and what a whole selection did. The command line and the desktop dialog
// both listen through these callbacks; the core never prints a report itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Status.h"

namespace vardel {

struct RecordingResult {
    enum class Outcome {
        Converted,  // the MP4 file is complete and in place
        NotOpened,  // the recording could not be opened (or is a folder); nothing was written
        Failed,     // the MP4 file could not be written, would have replaced a recording of the
                    // run, or there was nothing to convert
        Stopped,    // the caller stopped the batch while this recording was read; nothing written
    };

    std::string inputPath;  // as opened (absolute where the plan could make it so)
    std::string outputPath;
    // The two as the user would spell them (see PlannedRecording), for the lines that name them;
    // empty: as above.
    std::string shownInputPath;
    std::string shownOutputPath;
    Outcome status = Outcome::Converted;
    Status failure;                     // why it was not converted (its code: NoSpace...); OK when it was
    std::vector<std::string> warnings;  // converted, but something deserves the user's attention

    uint64_t bytesRead = 0;
    uint32_t videoFramesWritten = 0;
    uint32_t videoFramesBeforeSps = 0;
    uint64_t audioSamplesRead = 0;  // G.711 code words, 8000 a second
    uint32_t audioFramesWritten = 0;
    uint32_t damagedRegions = 0;  // passed over, each with a warning; the conversion went on
};

// What one batch did. A stopped batch tells here how far it came.
struct SelectionSummary {
    uint32_t converted = 0;   // recordings whose MP4 file is complete
    uint32_t failed = 0;      // recordings tried but not converted (the stopped one included)
    uint32_t notReached = 0;  // recordings of the batch never started because it was stopped
    bool stopped = false;
    Status failure;  // why the folder could not be entered or listed (in full); OK when it was
};

struct ConversionCallbacks {
    // A selection is about to be converted: `recordings` recordings of `bytes` bytes in all, as
    // the folder listing (or the single file) gave them. Called once per selection, before the
    // first recording starts, so that a progress display knows its totals.
    std::function<void(uint32_t recordings, uint64_t bytes)> batchPlanned;
    // A recording is about to be read; `size` is its length in bytes. `index` is its place in the
    // batch, from 0 (0 for a recording converted on its own): recordings converted side by side
    // start and progress at once, in whatever order, and are told apart by it. Starts are told
    // in run order.
    std::function<void(uint32_t index, const std::string& path, uint64_t size)> recordingStarted;
    // Bytes of the `index`th recording read so far; called every megabyte or so.
    std::function<void(uint32_t index, uint64_t bytesDone)> bytesDone;
    // In run order, whatever order the recordings ended in.
    std::function<void(const RecordingResult& result)> recordingFinished;
    // The muxer's fixed diagnostics (see MuxerSettings::diagnostic), which the command line
    // prints on standard output; some end no line. As they come for a recording converted on its
    // own; those of recordings converted side by side are held until the run reaches them and
    // told just before their recording's result, so that they read as in a run one at a time.
    std::function<void(const std::string& text)> diagnostic;
};

}  // namespace vardel
