// The conversion's consumer of the record walk: hands each record to the muxer (a frame too large
// to hold whole in pieces, the frame rate and codec word the recording settles, a fresh start after
// damage), counts the sound read and tells how far reading got.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "muxer/CMp4Muxer.h"
#include "record/RecordWalk.h"

namespace vardel {

class MuxerFeed : public RecordConsumer {
public:
    // `audioCodec` is the codec word in force: the one the recording before left, until the
    // recording sets its own. `bytesDone`, when set, is told every megabyte or so how far the
    // reader got.
    MuxerFeed(CMp4Muxer& muxer, const RecordingReader& reader, int16_t& audioCodec,
              std::function<void(uint64_t offset)> bytesDone);

    Go Damage(std::span<const DamagedRegion> regions) override;
    Go Video(const WalkedRecord& record) override;
    Go Audio(const WalkedRecord& record) override;
    Go Other(const WalkedRecord& record) override;
    Go Piece(const uint8_t* bytes, uint32_t length, bool last) override;
    Go Handled() override;
    void End(WalkEnd end) override;

    // G.711 code words handed to the muxer, those of an audio record cut short included.
    uint64_t AudioSamplesRead() const { return m_audioSamplesRead; }
    // Why the records ended before the file did (a record cut short, a failed read); empty when
    // they did not.
    const std::string& EndWarning() const { return m_endWarning; }

private:
    void WriteAudio(const uint8_t* codes, uint32_t length);
    void ReportProgress();

    CMp4Muxer& m_muxer;
    const RecordingReader& m_reader;
    int16_t& m_audioCodec;
    std::function<void(uint64_t offset)> m_bytesDone;
    uint64_t m_nextProgress;
    uint8_t m_kind = 0;        // of the record whose pieces come
    bool m_frameOpen = false;  // a frame begun in pieces, not ended yet
    uint64_t m_audioSamplesRead = 0;
    std::string m_endWarning;
};

}  // namespace vardel
