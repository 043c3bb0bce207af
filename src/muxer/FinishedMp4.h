// An MP4 file that is complete and on disk under its temporary name, but not yet put in place
// over its target: a batch puts its recordings' files in place in the order of its run, so that
// one finished early cannot take the space an earlier one still needs. Dropped without being put
// in place, it is removed and the target stays as it was.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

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
    // Error() when that failed, the temporary then removed. Holds nothing afterwards.
    [[nodiscard]] bool PutInPlace(const std::stop_token& stop = {});
    // Removes the temporary; the target stays as it was.
    void Discard();

    const std::string& Error() const { return m_error; }
    // The system's error number behind Error(), 0 when none was.
    int ErrorNumber() const { return m_errorNumber; }

private:
    std::unique_ptr<files::AtomicOutputFile> m_file;
    std::string m_error;
    int m_errorNumber = 0;
};

}  // namespace vardel
