#include "muxer/AacTrackBuilder.h"

#include <utility>

#include "audio/AacPackets.h"
#include "audio/CAacTranscoder.h"
#include "mp4/Mp4Writer.h"

namespace vardel {
namespace {

constexpr uint32_t kTimeScale = 8000;
constexpr uint64_t kSampleDuration = 1024;  // one AAC frame
constexpr uint8_t kTypeMpeg4 = 0x40;
constexpr uint8_t kAudioProfileLevel = 2;
// AudioSpecificConfig: AAC-LC (2), 8000 Hz (index 11), one channel, 1024 samples per frame;
// then the explicit, backward-compatible word that no SBR follows (sync extension 0x2B7, object
// type 5, not present): without it a decoder may assume SBR at 8 kHz, and play the sound at
// twice its rate.
constexpr uint8_t kAudioSpecificConfig[5] = {0x15, 0x88, 0x56, 0xE5, 0x00};

}  // namespace

AacTrackBuilder::AacTrackBuilder(AacEncoderThread::Mode encoderMode, std::string copyPath,
                                 std::vector<std::string>& warnings)
    : m_encoderMode(encoderMode), m_copyPath(std::move(copyPath)), m_warnings(warnings) {}

AacTrackBuilder::~AacTrackBuilder() = default;

void AacTrackBuilder::OpenCopy() {
    // A copy that cannot be made is reported once, when it is closed.
    if (!m_copyPath.empty()) static_cast<void>(m_copy.Open(m_copyPath));
}

void AacTrackBuilder::Write(mp4::Mp4Writer& file, const uint8_t* codes, int32_t length, int32_t law, bool videoBegun) {
    // The encoder comes with the first audio record: opening it loads libavcodec, which a
    // recording without sound never needs.
    if (!m_transcoder) {
        m_transcoder = std::make_unique<CAacTranscoder>();
        if (!m_transcoder->IsOpen())
            m_warnings.push_back("no audio: " + m_transcoder->Failure().Message());
        else
            m_encoder = std::make_unique<AacEncoderThread>(*m_transcoder, m_encoderMode);
    }
    // Without an encoder there is no sound to store: an empty track would only tell players
    // there is some.
    if (!m_encoder) return;
    // A track that cannot be made is tried again at the next record; until then the sound
    // reaches the ADTS copy alone.
    if (m_track == 0) static_cast<void>(AddTrack(file, videoBegun));
    // The encoder works on a thread of its own; what it hands back here is due by the sound
    // alone, so the audio lands at the same places in the media data on every run.
    m_due.Clear();
    // Refused, taking nothing, for a law other than A-law and mu-law: the record adds no sound.
    if (!m_encoder->Encode(codes, length, law, m_due)) return;
    if (length > 0) m_soundEncoded = true;
    if (!m_due.Empty()) StorePackets(file, m_due);
}

bool AacTrackBuilder::AddTrack(mp4::Mp4Writer& file, bool videoBegun) {
    m_track = file.AddAudioTrack(kTimeScale, kSampleDuration, kTypeMpeg4);
    if (m_track == 0) return false;
    // Without video the movie counts in samples, so that the sound's edit is exact to the
    // sample; a video frame after this sets the video's time scale.
    if (!videoBegun) file.SetTimeScale(kTimeScale);
    file.SetAudioProfileLevel(kAudioProfileLevel);
    // Refused only for a track the writer does not have, or one of another kind: this one it
    // has just made for sound.
    static_cast<void>(file.SetTrackESConfiguration(m_track, kAudioSpecificConfig, sizeof kAudioSpecificConfig));
    return true;
}

// Each packet becomes one sample as it is (the track's decoder configuration says what an ADTS
// header would); only the copy, a stream of its own, gives each frame its header.
void AacTrackBuilder::StorePackets(mp4::Mp4Writer& file, const AacPackets& packets) {
    const uint8_t* packet = packets.bytes.data();
    for (const int32_t size : packets.sizes) {
        if (file.WriteSample(m_track, packet, static_cast<uint32_t>(size), true)) m_framesWritten++;
        packet += size;
    }
    if (m_copyPath.empty()) return;
    m_adts.clear();
    AppendAsAdts(packets, m_adts);
    // A copy that cannot be written is reported once, when it is closed.
    static_cast<void>(m_copy.Append(m_adts.data(), m_adts.size()));
}

// The encoder holds the last partial frame and its look-ahead until it is drained; without this
// the last quarter second or so of every recording would be lost. The edit list then presents
// exactly the recorded samples: it skips the encoder's priming silence at the start, so the
// sound starts with the first recorded sample, in step with the video, and ends with the last.
void AacTrackBuilder::Finish(mp4::Mp4Writer& file) {
    if (m_transcoder) {
        if (m_encoder) {
            m_due.Clear();
            m_encoder->Finish(m_due);
            m_encoder.reset();
            if (!m_due.Empty()) StorePackets(file, m_due);
        }
        if (m_track != 0 && m_transcoder->SamplesIn() > 0) {
            // Refused only for a track the writer does not have.
            static_cast<void>(file.SetTrackEdit(m_track, static_cast<uint64_t>(m_transcoder->PrimingSamples()),
                                                static_cast<uint64_t>(m_transcoder->SamplesIn())));
        }
        if (m_transcoder->IsOpen() && !m_transcoder->Failure().Ok()) {
            m_warnings.push_back("audio: " + m_transcoder->Failure().Message());
        }
        m_transcoder.reset();
    }
    if (!m_copy.Close()) m_warnings.push_back(m_copy.Failure().Message());
}

void AacTrackBuilder::Abandon() {
    m_encoder.reset();  // gives up the sound it still holds, without waiting for it
    m_transcoder.reset();
    // Nothing of a conversion given up is reported, the copy's troubles included.
    static_cast<void>(m_copy.Close());
}

}  // namespace vardel
