// The conversion core: turns one recording into the MP4 file beside it. One converter serves a
// whole run; the audio codec word of one recording carries over to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mp4/CMp4Muxer.h"
#include "recording/ConversionReport.h"
#include "recording/RecordingReader.h"

namespace vardel {

struct ConversionSettings {
    MuxerSettings muxer;
};

class CRecordingConverter {
public:
    explicit CRecordingConverter(ConversionSettings settings = {},
                                 ConversionCallbacks callbacks = {});

    // 1 when the recording was opened and read to its end, whatever came of it (the result
    // callback tells); -1 when it could not be opened or its MP4 would replace it.
    int ConvertRecording(const std::string& path);

    int16_t AudioCodec() const { return m_audioCodec; }

private:
    void ReadRecords(RecordingResult& result);
    void RouteAudio(const uint8_t* data, int32_t length, bool hasMediaHeader,
                    const MediaHeader& mediaHeader, bool& codecFlag);
    void Finish(RecordingResult& result);

    ConversionSettings m_settings;
    ConversionCallbacks m_callbacks;
    RecordingReader m_input;
    std::unique_ptr<CMp4Muxer> m_muxer;
    int16_t m_audioCodec = -1;  // carries over between recordings: 7 mu-law, else A-law
};

}  // namespace vardel
