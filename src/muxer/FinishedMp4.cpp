/*
 * Keeps the output file behind a pointer that PutInPlace and Discard both empty, so a file gets
 * one attempt at its target.
 */
#include "muxer/FinishedMp4.h"

#include <utility>

#include "files/AtomicOutputFile.h"

namespace vardel {

// Defined here because the unique_ptr needs the complete AtomicOutputFile to destroy it.
FinishedMp4::FinishedMp4() = default;

FinishedMp4::FinishedMp4(files::AtomicOutputFile file)
    : m_file(std::make_unique<files::AtomicOutputFile>(std::move(file))) {}

FinishedMp4::FinishedMp4(FinishedMp4&&) noexcept = default;
FinishedMp4& FinishedMp4::operator=(FinishedMp4&&) noexcept = default;
FinishedMp4::~FinishedMp4() = default;  // the file's own destructor removes a temporary left

bool FinishedMp4::Holds() const { return m_file != nullptr && m_file->IsFinished(); }

bool FinishedMp4::PutInPlace(const std::stop_token& stop) {
    if (!Holds()) {
        // A second call after a failed one lands here and replaces the earlier reason.
        m_failure = Status(StatusCode::Refused, "no finished MP4 file to put in place");
        return false;
    }
    const bool placed = m_file->PutInPlace(stop);
    // Copied before the reset destroys the file that holds it.
    if (!placed) m_failure = m_file->Failure();
    m_file.reset();
    return placed;
}

void FinishedMp4::Discard() { m_file.reset(); }

}  // namespace vardel
