// What came of a call that can fail, in one form for every layer: a cause a program can act on
// (a full disk is told by its code, not by searching a message for the system's words), the
// system's error number behind it where there is one, and the message the user is shown.
//
// How the core and the front ends built on it use it:
// - A call that gives a value or fails returns Result<T> (OpenLibAv); a call that only succeeds
//   or fails returns a Status, OK when it did (HoldWriterLock, RefuseAacCopy).
// - An object that keeps working across calls (the output file, the MP4 writer, the muxer, the
//   ADTS copy, the AAC encoder stage, the recording's reader) keeps its first failure with
//   Update and shows it as Failure(); its operations return [[nodiscard]] bool, true while it is
//   good. A file that failed to write stays failed: every later write is refused and the file is
//   removed at the end, so a caller may stop at the first false or learn of the failure once.
// - Each layer hands up the Status of the step below whole (Prefixed says what was being done),
//   never rebuilt from its message: the muxer's failure on a full disk is still NoSpace.
// - A result that carries a failure among other values holds it as a Status, OK when there is
//   none (RecordingResult::failure, PlannedPath::failure, RecordingSummary's failures).
// - A reading that may find nothing is no failure: a [[nodiscard]] std::optional, or a null
//   pointer. An outcome the caller acts on rather than a failure keeps an enum of its own
//   (ThumbnailOutcome, H264PictureDecoder::DecodeOutcome, RecordingResult::Outcome).
// - The outer interfaces' numbers keep their form, named in ResultForms.h.
// - What goes wrong without failing the call (an encoder error in the middle of the sound, an
//   ADTS copy that cannot be written) is kept and reported once at the end, as a warning.
// - A result left unused on purpose is cast to void beside a comment that says why. No
//   exceptions of our own; std::bad_alloc passes through to the conversion, which fails.
#pragma once

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace vardel {

// The causes the program acts on or reports apart. Anything else is Other; the error number and
// the message still say what it was.
enum class StatusCode : uint8_t {
    Ok,
    NoSpace,         // the disk or the user's quota is full
    NotAllowed,      // no permission, or a read-only file system
    NameNotAllowed,  // the file system refuses the bytes of a name
    TooLong,         // a name, a path or a file longer than the file system takes
    NotFound,        // a file or folder that is not there
    Io,              // the device failed to read or write
    Refused,         // input that cannot be used, or a step asked for out of turn
    Stopped,         // the caller stopped the work, or the program is ending
    Other,
};

// The code of a system error number (errno).
constexpr StatusCode CodeOfErrorNumber(int errorNumber) {
    switch (errorNumber) {
        case 0:
            return StatusCode::Ok;
        case ENOSPC:
        case EDQUOT:
            return StatusCode::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            return StatusCode::NotAllowed;
        case EILSEQ:
            return StatusCode::NameNotAllowed;
        case ENAMETOOLONG:
        case EFBIG:
            return StatusCode::TooLong;
        case ENOENT:
        case ENOTDIR:
            return StatusCode::NotFound;
        case EIO:
        case ENXIO:
        case ENODEV:
        case ESTALE:
        case EREMOTEIO:
            return StatusCode::Io;
        case EINVAL:
            return StatusCode::Refused;
        case ECANCELED:
            return StatusCode::Stopped;
        default:
            return StatusCode::Other;
    }
}

// OK, or why not. An OK status holds no message and costs no allocation, so that the calls that
// succeed (nearly all) pay nothing for it.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(StatusCode code, std::string message, int errorNumber = 0)
        : m_code(code), m_errorNumber(errorNumber), m_message(std::move(message)) {
        assert(code != StatusCode::Ok);
    }

    // `what` failed for the system's reason `errorNumber`: the message is `what`, a colon and the
    // system's words ("cannot write x.mp4: No space left on device").
    static Status FromErrno(int errorNumber, const std::string& what) {
        return FromMessage(what + ": " + std::strerror(errorNumber), errorNumber);
    }

    // A failure whose message is worded already (the system's words alone, for a caller that says
    // what was being done), the code read from the error number (0: none, and the code Other).
    static Status FromMessage(std::string message, int errorNumber) {
        const StatusCode code = CodeOfErrorNumber(errorNumber);
        return {code == StatusCode::Ok ? StatusCode::Other : code, std::move(message), errorNumber};
    }

    // The same cause told as part of what was being done: the message becomes `what`, a colon and
    // this one's ("cannot open" and "Permission denied": "cannot open: Permission denied"); the
    // code and the error number stay. OK stays OK.
    Status Prefixed(const std::string& what) const {
        if (Ok()) return *this;
        return {m_code, what + ": " + m_message, m_errorNumber};
    }

    // Keeps the first failure: takes `other` only while this is OK, so that a later failure (or
    // an OK) never hides the one that came first and says why.
    void Update(const Status& other) {
        if (Ok() && !other.Ok()) *this = other;
    }
    void Update(Status&& other) {
        if (Ok() && !other.Ok()) *this = std::move(other);
    }

    bool Ok() const { return m_code == StatusCode::Ok; }
    StatusCode Code() const { return m_code; }
    // The system's error number (ENOSPC), 0 when the failure is none of the system's.
    int ErrorNumber() const { return m_errorNumber; }
    // What the user is told; empty when OK.
    const std::string& Message() const { return m_message; }

private:
    StatusCode m_code = StatusCode::Ok;
    int m_errorNumber = 0;
    std::string m_message;
};

// A value, or the Status that says why there is none (std::expected, which C++20 lacks).
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}                                       // NOLINT: a value is a result
    Result(Status failure) : m_failure(std::move(failure)) { assert(!m_failure.Ok()); }  // NOLINT

    bool Ok() const { return m_value.has_value(); }
    const T& Value() const& { return *m_value; }
    T&& Value() && { return std::move(*m_value); }
    // Why there is no value; OK when there is one.
    const Status& Failure() const { return m_failure; }

private:
    std::optional<T> m_value;
    Status m_failure;
};

}  // namespace vardel
