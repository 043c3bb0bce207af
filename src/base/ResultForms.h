// The results that keep a form of their own beside Status and Result<T> (Status.h), named in one
// place. The calls of the system's outer interfaces answer in the numbers their callers were
// written against, and go on doing so; inside the core nothing new is made in these forms.
#pragma once

#include <cstdint>

namespace vardel {

// A call refused, changing nothing: CMp4Muxer's video frame writes, CAacTranscoder's Encode and
// Flush, the G.711 expanders, CRecordingConverter's conversions. Where a call counts bytes, any
// other result is the count it produced.
inline constexpr int32_t kCallRefused = -1;
// CMp4Muxer's video frame writes: the frame was taken (stored, held for its field pair, or left
// out for a reason its diagnostic tells).
inline constexpr int32_t kFrameHandled = 1;
// CRecordingConverter's conversions of one recording: it was opened and read, and its
// RecordingResult tells what came of it.
inline constexpr int kRecordingRead = 1;
// FindNalUnit's advance when no NAL unit is left: any unit found advances by 3 bytes or more.
inline constexpr int32_t kNoNalUnit = 0;
// A track id of the MP4 writer that names no track: none could be made, or none was asked for.
inline constexpr uint32_t kNoTrack = 0;

}  // namespace vardel
