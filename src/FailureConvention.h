// How the core (h264/, audio/, mp4/, muxer/, recording/) and the front ends built on it tell a
// caller what came of a call. Nothing here but this note; it sits where a newcomer looks first,
// above the folders it is about.
//
// - An operation that can fail returns [[nodiscard]] bool, true when it did what it says. Why it
//   failed is kept by the object that failed and read from its Error(), where a caller can use
//   the reason (the MP4 writer and its file, the ADTS copy, the AAC encoder stage, the muxer).
// - A file that failed to write stays failed (Failed()): every later write is refused and the
//   file is removed at the end, so a caller may stop at the first false or carry on and learn of
//   the failure once; the muxer's WriteFailed() tells the conversion.
// - A reading that may find nothing returns [[nodiscard]] std::optional (the parameter set and
//   slice header parsers, the picture order, the video timing), or a null pointer.
// - Results the system's outer interfaces document keep their form: the video frame writes of
//   CMp4Muxer (-1 refused, 1 handled), CAacTranscoder's Encode and Flush (bytes produced, -1
//   refused), the G.711 expanders' byte counts, FindNalUnit's advance (0: no unit), the writer's
//   track ids (0: no track), CMp4Muxer::Open with IsOpen(), CRecordingConverter's 1/-1. They
//   are [[nodiscard]] too: the conversion job, which has no use for the frame writes' results,
//   drops them in so many words.
// - A call whose result would always be the same returns nothing: CMp4Muxer::WriteAudioFrame,
//   whose troubles with the sound are warnings at the end.
// - What goes wrong without failing the call (an encoder error in the middle of the sound, an
//   ADTS copy that cannot be written) is kept and reported once at the end, as a warning.
// - A result left unused on purpose is cast to void beside a comment that says why.
// - No exceptions of our own; std::bad_alloc passes through to the conversion, which fails.
#pragma once
