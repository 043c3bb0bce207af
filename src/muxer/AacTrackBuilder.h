// Builds the AAC track of an MP4 file from a recording's G.711 audio records: encodes them (on the
// encoder's thread, or in the caller's), stores each AAC frame as a sample of the track, made at
// the first record, and writes the ADTS copy when one was asked for. The muxer owns it and hands
// it the writer with each call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AacEncoderThread.h"
#include "muxer/AacCopyFile.h"

namespace vardel::mp4 {
class Mp4Writer;
}  // namespace vardel::mp4

namespace vardel {

class AacTrackBuilder {
public:
    // `copyPath`: where the ADTS copy goes (empty: no copy). `warnings` receives what goes wrong
    // with the sound without failing the file, when it is known.
    AacTrackBuilder(AacEncoderThread::Mode encoderMode, std::string copyPath, std::vector<std::string>& warnings);
    AacTrackBuilder(const AacTrackBuilder&) = delete;
    AacTrackBuilder& operator=(const AacTrackBuilder&) = delete;
    // Gives up the sound the encoder still holds, without waiting for it.
    ~AacTrackBuilder();

    // Creates the ADTS copy, or cuts it to nothing; a copy that cannot be made is reported once,
    // by Finish.
    void OpenCopy();

    // Encodes the G.711 code words of one audio record (`law`: 1 A-law, 2 mu-law; a record of
    // another law adds no sound) into the track and the copy. `videoBegun`: a video frame came,
    // so the movie counts in the video's time scale rather than in audio samples.
    void Write(mp4::Mp4Writer& file, const uint8_t* codes, int32_t length, int32_t law, bool videoBegun);

    bool HasTrack() const { return m_track != 0; }
    // Whether an encoder took code words: the track holds sound.
    bool SoundEncoded() const { return m_soundEncoded; }
    uint32_t FramesWritten() const { return m_framesWritten; }  // AAC frames of 1024 samples

    // Drains the encoder into the track, gives the track the edit that presents exactly the
    // recorded samples, and closes the copy. No record may follow.
    void Finish(mp4::Mp4Writer& file);
    // Gives up the sound still held and closes the copy, reporting nothing.
    void Abandon();

private:
    [[nodiscard]] bool AddTrack(mp4::Mp4Writer& file, bool videoBegun);
    void StorePackets(mp4::Mp4Writer& file, const AacPackets& packets);

    AacEncoderThread::Mode m_encoderMode;
    std::string m_copyPath;
    std::vector<std::string>& m_warnings;
    uint32_t m_track = 0;  // 0 until it could be made
    uint32_t m_framesWritten = 0;
    bool m_soundEncoded = false;
    std::unique_ptr<CAacTranscoder> m_transcoder;  // from the first audio record to Finish
    std::unique_ptr<AacEncoderThread> m_encoder;   // runs m_transcoder while it is open
    AacPackets m_due;                              // the packets due after one audio record; reused
    std::vector<uint8_t> m_adts;                   // the same as ADTS frames, for the copy; reused
    AacCopyFile m_copy;                            // open from the first record on, when a copy was asked for
};

}  // namespace vardel
