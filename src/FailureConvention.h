// How the core (h264/, audio/, files/, mp4/, muxer/, recording/) and the front ends built on it
// tell a caller what came of a call. Nothing here but this note; it sits where a newcomer looks
// first, above the folders it is about.
//
// - One carrier for a failure: base/Status.h. A Status holds a code a program can test (a full
//   disk is StatusCode::NoSpace, whatever the words of the message), the system's error number
//   where there is one, and the message the user is shown. Status::FromErrno builds it from
//   errno and what was being done; an OK Status costs no allocation.
// - A call that gives a value or fails returns Result<T> (the value, or the Status that says why
//   there is none): OpenLibAv, OpenLibAvDecoding. A call that only succeeds or fails returns a
//   Status (HoldWriterLock).
// - An object that keeps working across calls (the output file, the MP4 writer, the AAC encoder
//   stage, the recording's reader) keeps its first failure as a Status, read from its Failure();
//   its operations return [[nodiscard]] bool, true while it is good. A file that failed to write
//   stays failed: every later write is refused and the file is removed at the end, so a caller
//   may stop at the first false or carry on and learn of the failure once; the muxer's
//   WriteFailed() tells the conversion.
// - A conversion's result (RecordingResult) carries its failure as a Status: the batch tells a
//   recording that ran out of space by its code.
// - The muxer tells its failure as Error() and ErrorNumber(); its callers make the Status of them
//   (Status::FromMessage). The Error() and ErrorNumber() of the objects below it are the
//   Failure()'s message and number, which it reads so.
// - A reading that may find nothing is no failure: it returns [[nodiscard]] std::optional (the
//   parameter set and slice header parsers, the picture order, the video timing), or a null
//   pointer.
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
