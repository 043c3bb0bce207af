// How a run converts: what the muxer writes, where the MP4 files go, how many recordings at once.
// The job, the batch and the converter's face all take it.
#pragma once

#include <string>

#include "muxer/CMp4Muxer.h"

namespace vardel {

struct ConversionSettings {
    MuxerSettings muxer;
    std::string outputFolder;  // empty: each MP4 file beside its recording
    unsigned jobs = 1;         // recordings of a batch converted at once (see ParallelBatch)
};

}  // namespace vardel
