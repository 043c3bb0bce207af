#include "mp4/CMp4Muxer.h"

#include <algorithm>
#include <cstring>

#include "h264/SpsPictureSize.h"
#include "mp4/AdtsFrames.h"
#include "mp4/AnsiToUtf8Path.h"
#include "mp4/Diagnostics.h"

namespace vardel {
namespace {

constexpr int32_t kTimeScale = 9000;
constexpr uint8_t kLengthSizeMinusOne = 3;
constexpr uint8_t kVisualProfileLevel = 1;
constexpr uint8_t kSpsHeaderByte = 0x67;  // forbidden bit 0, nal_ref_idc 3, type 7
constexpr int32_t kNalSps = 7;
constexpr int32_t kNalPps = 8;
constexpr int32_t kNalIdrSlice = 5;

constexpr uint32_t kAudioTimeScale = 8000;
constexpr uint64_t kAudioSampleDuration = 1024;  // one AAC frame
constexpr uint8_t kAudioTypeMpeg4 = 0x40;
constexpr uint8_t kAudioProfileLevel = 2;
// AudioSpecificConfig: AAC-LC (2), 8000 Hz (index 11), one channel, 1024 samples per frame.
constexpr uint8_t kAudioSpecificConfig[2] = {0x15, 0x88};

bool BeginsWithSps(const uint8_t* frame, int32_t length) {
    return length >= 5 && frame[4] == kSpsHeaderByte;
}

void PutBigEndian32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

}  // namespace

CMp4Muxer::CMp4Muxer(MuxerSettings settings) : m_settings(std::move(settings)) {}

CMp4Muxer::~CMp4Muxer() = default;

void CMp4Muxer::Open(const char* path) {
    if (path == nullptr) return;
    char utf8Path[256] = {};
    if (AnsiToUtf8Path(utf8Path, path) == nullptr) {
        m_error = std::string("cannot create ") + path + ": the path is longer than " +
                  std::to_string(kMaxOutputPathBytes) + " bytes";
    }
    auto file = std::make_unique<mp4::Mp4Writer>();
    mp4::WriterOptions options;
    options.faststart = m_settings.faststart;
    if (utf8Path[0] == '\0' || !file->Create(utf8Path, options)) {
        if (m_error.empty()) m_error = utf8Path[0] == '\0' ? "no output path" : file->Error();
        PrintDiagnostic("ERROR:Open file fialed.\n");
        return;
    }
    m_file = std::move(file);
    // A copy that cannot be made is reported once, when the muxer closes it.
    if (!m_settings.aacCopyPath.empty()) m_sideFile.Open(m_settings.aacCopyPath);
}

int32_t CMp4Muxer::WriteVideoFrame(const uint8_t* frame, int32_t length) {
    if (frame == nullptr || length == 0) return -1;
    if (!m_file) {
        PrintDiagnostic("ERROR:Create file failed!");
        return -1;
    }
    if (length < 0) return 1;
    const bool beginsWithSps = BeginsWithSps(frame, length);
    PictureSize size;
    if (beginsWithSps) ParseSpsPictureSize(frame, length, size);
    if (!m_firstFrameSeen) {
        m_width = size.width;
        m_height = size.height;
        m_timeScale = kTimeScale;
        m_file->SetTimeScale(kTimeScale);
        m_firstFrameSeen = true;
    }
    // The check holds only when the first frame fixed a size; a recording that started without
    // an SPS accepts every size.
    if (beginsWithSps && (size.width != m_width || size.height != m_height) && m_width != 0 &&
        m_height != 0) {
        m_statistics.videoFramesOtherPictureSize++;
        return 2;
    }
    WriteH264Frame(frame, length);
    return 1;
}

uint32_t CMp4Muxer::AddVideoTrack(const uint8_t* frame, int32_t length, const uint8_t* spsHeader) {
    // A recording that started without an SPS has no size yet: the SPS that creates the track
    // gives it, so players are not told the picture is 0 x 0.
    PictureSize size{m_width, m_height};
    if (size.width == 0 && size.height == 0) {
        const uint8_t* startCode = spsHeader - 4;
        ParseSpsPictureSize(startCode, static_cast<int32_t>(frame + length - startCode), size);
    }
    const auto duration = static_cast<uint64_t>(m_timeScale / m_frameRate);
    return m_file->AddH264VideoTrack(static_cast<uint32_t>(m_timeScale), duration,
                                     static_cast<uint16_t>(size.width),
                                     static_cast<uint16_t>(size.height), spsHeader[1], spsHeader[2],
                                     spsHeader[3], kLengthSizeMinusOne);
}

int32_t CMp4Muxer::WriteH264Frame(const uint8_t* frame, int32_t length) {
    if (!m_file || frame == nullptr) return -1;
    bool containsIdr = false;
    int32_t offset = 0;
    m_nals.clear();
    NalUnit nal;
    while (const int32_t advance = FindNalUnit(frame, length, offset, nal)) {
        m_nals.push_back(nal);
        if (nal.type == kNalIdrSlice) containsIdr = true;
        if (nal.type == kNalSps && nal.size >= 4 && !m_spsAdded) {
            m_spsAdded = true;  // one attempt per muxer, whatever its outcome
            m_videoTrack = AddVideoTrack(frame, length, nal.header);
            if (m_videoTrack == 0) {
                PrintDiagnostic("add video track failed.\n");
                return 0;
            }
            m_file->SetVideoProfileLevel(kVisualProfileLevel);
            m_file->AddH264SequenceParameterSet(m_videoTrack, nal.header,
                                                static_cast<uint16_t>(nal.size));
        } else if (nal.type == kNalPps && !m_ppsAdded && m_videoTrack != 0) {
            m_ppsAdded = true;
            m_file->AddH264PictureParameterSet(m_videoTrack, nal.header,
                                               static_cast<uint16_t>(nal.size));
        }
        offset += advance;
    }

    // The sample is the frame with every start code replaced by the size of the unit behind it.
    // It is written as pieces (the frame's own bytes between the length fields), never copied.
    m_lengthFields.resize(m_nals.size());
    m_sampleParts.clear();
    const uint8_t* covered = frame;
    for (size_t i = 0; i < m_nals.size(); ++i) {
        const uint8_t* startCode = m_nals[i].header - 4;
        if (startCode > covered) {  // bytes in front of the first start code stay as they are
            m_sampleParts.push_back({covered, static_cast<uint32_t>(startCode - covered)});
        }
        PutBigEndian32(m_lengthFields[i].data(), static_cast<uint32_t>(m_nals[i].size));
        m_sampleParts.push_back({m_lengthFields[i].data(), 4});
        m_sampleParts.push_back({m_nals[i].header, static_cast<uint32_t>(m_nals[i].size)});
        covered = m_nals[i].header + m_nals[i].size;
    }
    if (covered < frame + length) {
        m_sampleParts.push_back({covered, static_cast<uint32_t>(frame + length - covered)});
    }
    // Only a sample with an IDR picture lets a player start decoding there.
    if (!m_file->WriteSample(m_videoTrack, m_sampleParts.data(), m_sampleParts.size(), containsIdr,
                             m_framesKeptUntilFlushed)) {
        if (m_videoTrack == 0) m_statistics.videoFramesBeforeSps++;
        return 0;
    }
    m_statistics.videoFramesWritten++;
    return offset;
}

int32_t CMp4Muxer::WriteAudioFrame(const uint8_t* codes, int32_t length, int32_t law) {
    if (!m_file || length < 0) return 0;
    if (!m_audioTrackAdded) AddAudioTrack();
    // The encoder comes with the first audio record: opening it loads libavcodec, which a
    // recording without sound never needs.
    if (!m_transcoder) {
        m_transcoder = std::make_unique<CAacTranscoder>();
        if (!m_transcoder->IsOpen()) m_warnings.push_back("no audio: " + m_transcoder->Error());
        else m_audioEncoder = std::make_unique<AacEncoderThread>(*m_transcoder, m_settings.audioEncoderMode);
    }
    if (!m_audioEncoder) return 0;
    // The encoder works on a thread of its own; what it hands back here is due by the sound
    // alone, so the audio lands at the same places in the media data on every run.
    m_audioOutput.clear();
    m_audioEncoder->Encode(codes, length, law, m_audioOutput);
    if (!m_audioOutput.empty()) StoreAdtsFrames(m_audioOutput.data(), static_cast<int32_t>(m_audioOutput.size()));
    return 0;
}

int32_t CMp4Muxer::AddAudioTrack() {
    m_audioTrack = m_file->AddAudioTrack(kAudioTimeScale, kAudioSampleDuration, kAudioTypeMpeg4);
    if (m_audioTrack == 0) return -1;  // tried again at the next audio frame
    m_file->SetAudioProfileLevel(kAudioProfileLevel);
    m_file->SetTrackESConfiguration(m_audioTrack, kAudioSpecificConfig, sizeof kAudioSpecificConfig);
    m_audioTrackAdded = true;
    return 1;
}

// Each ADTS frame becomes one sample without its header (the track's decoder configuration says
// what the header would); the copy keeps the frames whole.
void CMp4Muxer::StoreAdtsFrames(const uint8_t* frames, int32_t size) {
    int32_t at = 0;
    AdtsFrame frame;
    while (NextAdtsFrame(frames, size, at, frame)) {
        if (m_file->WriteSample(m_audioTrack, frame.payload, static_cast<uint32_t>(frame.payloadSize), true)) {
            m_statistics.audioFramesWritten++;
        }
    }
    m_sideFile.Append(frames, static_cast<size_t>(size));
}

// The encoder holds the last partial frame and its look-ahead until it is drained; without this
// the last quarter second or so of every recording would be lost. The edit list then presents
// exactly the recorded samples: it skips the encoder's priming silence at the start, so the
// sound starts with the first recorded sample, in step with the video, and ends with the last.
void CMp4Muxer::FinishAudio() {
    if (!m_transcoder) return;
    if (m_audioEncoder) {
        m_audioOutput.clear();
        m_audioEncoder->Finish(m_audioOutput);
        m_audioEncoder.reset();
        if (!m_audioOutput.empty()) StoreAdtsFrames(m_audioOutput.data(), static_cast<int32_t>(m_audioOutput.size()));
    }
    if (m_audioTrackAdded && m_transcoder->SamplesIn() > 0) {
        m_file->SetTrackEdit(m_audioTrack, static_cast<uint64_t>(m_transcoder->PrimingSamples()),
                             static_cast<uint64_t>(m_transcoder->SamplesIn()));
    }
    if (m_transcoder->IsOpen() && !m_transcoder->Error().empty()) {
        m_warnings.push_back("audio: " + m_transcoder->Error());
    }
    m_transcoder.reset();
}

bool CMp4Muxer::Close() {
    bool written = false;
    if (m_file) {
        FinishAudio();
        written = m_file->Close();
        if (!written) m_error = m_file->Error();
        m_file.reset();
    }
    m_videoTrack = 0;
    m_width = 0;
    m_height = 0;
    m_timeScale = 0;
    m_ppsAdded = false;
    m_firstFrameSeen = false;
    m_spsAdded = false;
    m_audioTrackAdded = false;
    m_audioEncoder.reset();
    m_transcoder.reset();
    if (!m_sideFile.Close()) m_warnings.push_back(m_sideFile.Error());
    return written;
}

void CMp4Muxer::Abandon() {
    if (m_file) m_file->Abandon();
    m_file.reset();
    m_audioEncoder.reset();  // gives up the sound it still holds, without waiting for it
    m_transcoder.reset();
    m_sideFile.Close();
}

}  // namespace vardel
