// How the core (h264/, libav/, audio/, files/, mp4/, muxer/, record/, plan/, describe/, convert/,
// preview/) and the front ends built on it tell a caller what came of a call. Nothing here but
// this note; it sits where a newcomer looks first, above the folders it is about.
//
// - One carrier for a failure: base/Status.h. A Status holds a code a program can test (a full
//   disk is StatusCode::NoSpace, whatever the words of the message), the system's error number
//   where there is one, and the message the user is shown. Status::FromErrno builds it from
//   errno and what was being done; Prefixed lets a caller say what was being done with a part's
//   failure, its code and number kept ("cannot open: ..."). An OK Status costs no allocation.
//   A Status is passed on whole: nobody rebuilds one from a message and a number, and no class
//   mirrors its Failure() as an Error() string.
// - A call that gives a value or fails returns Result<T> (the value, or the Status that says why
//   there is none): OpenLibAv, OpenLibAvDecoding. A call that only succeeds or fails returns a
//   Status, OK when it did: HoldWriterLock, H264PictureDecoder::Open, RefuseAacCopy (OK: the
//   file may take the ADTS copy).
// - An object that keeps working across calls (the output file, the MP4 writer, the muxer and
//   the FinishedMp4 it hands on, the ADTS copy, the AAC encoder stage, the recording's reader)
//   keeps its failure as a Status, read from its Failure(); its operations return
//   [[nodiscard]] bool, true while it is good. Each layer hands up the Status of the step below
//   as that step said it: the muxer's Failure() is its writer's or its file's, so a full disk
//   stays NoSpace, a stop Stopped, a name the file system refuses its own code. A file that
//   failed to write stays failed: every later write is refused and the file is removed at the
//   end, so a caller may stop at the first false or carry on and learn of the failure once; the
//   muxer's WriteFailed() tells the conversion.
// - A result that carries a failure among other values holds it as a Status, OK when there is
//   none: a conversion's RecordingResult::failure (the batch tells a recording that ran out of
//   space by its code), a selection's SelectionSummary::failure and a plan's PlannedPath::failure
//   (a folder not entered or not read in full, as RecordingListing::failure says), a
//   PlannedRecording's refusal, and a RecordingSummary's failure (not readable at all),
//   nothingToConvert (the very Status the conversion would fail with, NothingToConvert.h) and
//   readFailure.
// - A reading that may find nothing is no failure: it returns [[nodiscard]] std::optional (the
//   parameter set and slice header parsers, the picture order, the video timing), or a null
//   pointer.
// - Results the system's outer interfaces document keep their form: the video frame writes of
//   CMp4Muxer (-1 refused, 1 handled), CAacTranscoder's Encode and Flush (bytes produced, -1
//   refused), the G.711 expanders' byte counts, FindNalUnit's advance (0: no unit), the writer's
//   track ids (0: no track), CMp4Muxer::Open with IsOpen(), CRecordingConverter's 1/-1. They
//   are [[nodiscard]] too: the conversion job, which has no use for the frame writes' results,
//   drops them in so many words.
// - What is an outcome rather than a failure keeps a form of its own: a thumbnail's
//   ThumbnailOutcome, which the dialog acts on (no decoder: no row gets a picture), with the
//   words it shows, and the decoder's verdict that a picture is of a form thumbnails are not
//   made of (Unsupported, with Reason()). The front ends' usage errors are the one line they
//   print, not failures of the core.
// - A call whose result would always be the same returns nothing: CMp4Muxer::WriteAudioFrame,
//   whose troubles with the sound are warnings at the end.
// - What goes wrong without failing the call (an encoder error in the middle of the sound, an
//   ADTS copy that cannot be written) is kept and reported once at the end, as a warning: the
//   Failure()'s message.
// - A result left unused on purpose is cast to void beside a comment that says why.
// - No exceptions of our own; std::bad_alloc passes through to the conversion, which fails.
#pragma once
