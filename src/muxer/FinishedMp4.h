// An MP4 file that is complete and on disk under its temporary name, but not yet put in place
// over its target: a batch puts its recordings' files in place in the order of its run, so that
// one finished early cannot take the space an earlier one still needs. Dropped without being put
// in place, it is removed and the target stays as it was.
#pragma once

#include <memory>
#include <stop_token>

#include "base/Status.h"

// The output file stays behind the muxer, as the writer does: its callers never see the file
// layer's headers.
namespace vardel::files {
class AtomicOutputFile;
}  // namespace vardel::files

namespace vardel {

class FinishedMp4 {
public:
    FinishedMp4();
    explicit FinishedMp4(files::AtomicOutputFile file);
    FinishedMp4(FinishedMp4&&) noexcept;
    FinishedMp4& operator=(FinishedMp4&&) noexcept;
    ~FinishedMp4();

    // Whether a file waits here to be put in place.
    bool Holds() const;
    // Puts the file in place over its target (nothing once `stop` is requested); false with
    // Failure() when that failed, the temporary then removed. Holds nothing afterwards.
    [[nodiscard]] bool PutInPlace(const std::stop_token& stop = {});
    // Removes the temporary; the target stays as it was.
    void Discard();

    // Why it could not be put in place, as the file said (a full disk is StatusCode::NoSpace, a
    // stop StatusCode::Stopped); OK while nothing failed.
    const Status& Failure() const { return m_failure; }

private:
    std::unique_ptr<files::AtomicOutputFile> m_file;
    Status m_failure;
};

}  // namespace vardel
