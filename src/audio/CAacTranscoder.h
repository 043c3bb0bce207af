// The AAC encoder stage: expands the G.711 code words of audio records to 16-bit PCM, gathers
// the PCM across records into frames of 1024 samples and encodes them (8000 Hz, one channel,
// AAC-LC): into ADTS frames, one after the other (Encode, Flush), or into the raw packets the
// muxer's audio track stores (EncodePackets, FlushPackets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/AacPackets.h"
#include "base/Status.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vardel {

// How libavcodec's AAC encoder is set up. The defaults are the settings chosen by measurement (the
// table in CAacTranscoder.cpp); bench/aac-settings.sh measures others through the same stage.
struct AacEncoderSettings {
    int64_t bitRate = 40000;
    // libavcodec's constant-quality mode with this lambda instead of the bit rate's rate control;
    // 0: rate control.
    int32_t constantQuality = 0;
    int32_t cutoffHertz = 0;  // 0: the encoder's own choice
    // Options of the AAC encoder by name, applied in order (a later one wins).
    std::vector<std::pair<std::string, std::string>> options = {
        {"aac_coder", "fast"}, {"aac_tns", "0"}, {"aac_pns", "0"}};
};

class CAacTranscoder {
public:
    // The largest ADTS frame: its 13-bit length field counts header and payload together. The
    // encoder stays well below it (under 800 bytes at 8000 Hz mono), but no smaller bound holds
    // for every input, so this is the room a caller must leave for each frame.
    static constexpr int32_t kMaxAdtsFrameBytes = vardel::kMaxAdtsFrameBytes;
    static constexpr int32_t kAdtsHeaderBytes = vardel::kAdtsHeaderBytes;

    // Opens the encoder; IsOpen() tells whether that worked (Failure() says why not).
    explicit CAacTranscoder(const AacEncoderSettings& settings = {});
    CAacTranscoder(const CAacTranscoder&) = delete;
    CAacTranscoder& operator=(const CAacTranscoder&) = delete;
    ~CAacTranscoder();

    bool IsOpen() const { return m_encoder != nullptr; }
    // The first failure, of opening or of encoding; OK while there was none.
    const Status& Failure() const { return m_failure; }

    // Turns one audio record into zero or more ADTS frames, written back to back from the start
    // of `output`. `capacity` is the room in `output` on entry and the bytes produced on return;
    // the result is the same number. -1 refuses the call and changes nothing: capacity below
    // 2 x count, a law other than kG711ALaw and kG711MuLaw, or an encoder that is not open or
    // already drained. A frame is encoded only while the output has room for the largest ADTS
    // frame; when it has not, that frame waits for the next call and the rest of this call's
    // PCM is dropped. With RoomFor(count) of room that never happens.
    [[nodiscard]] int32_t Encode(uint8_t* output, int32_t& capacity, const uint8_t* codes, int32_t count, int32_t law);

    // Drains the encoder at the end of the recording: the last partial frame, padded with
    // silence, and every frame the encoder still holds. Same `output` and `capacity` contract as
    // Encode; call it until it produces 0 bytes (each call drains what fits). After the first
    // call Encode refuses further PCM.
    [[nodiscard]] int32_t Flush(uint8_t* output, int32_t& capacity);

    // The same frames as Encode and Flush make, as raw packets appended to `packets`, with no
    // room to run out of: EncodePackets refuses (false, changing nothing) what Encode refuses
    // but for the room, and FlushPackets drains the encoder in one call (false when it is not
    // open). A frame too large for ADTS is left out here too, so that the packets and the ADTS
    // frames are always the same frames.
    [[nodiscard]] bool EncodePackets(const uint8_t* codes, int32_t count, int32_t law, AacPackets& packets);
    [[nodiscard]] bool FlushPackets(AacPackets& packets);

    // Room that lets Encode take `count` code words without the room test stopping it.
    int32_t RoomFor(int32_t count) const;

    // Samples of silence the encoder puts in front of the first PCM sample. A player skips them
    // through the track's edit list, so the sound starts with the first recorded sample.
    int32_t PrimingSamples() const;
    // PCM samples gathered so far: the exact length of the recording's sound.
    int64_t SamplesIn() const { return m_samplesIn; }
    // Bytes of PCM waiting in the frame buffer for the next frame (below one frame between
    // calls, exactly one frame when the room test held a frame back).
    int32_t PcmFill() const { return m_pcmFill; }
    // Frames of PCM handed to the encoder.
    int64_t FramesEncoded() const { return m_framesEncoded; }
    // PCM samples per AAC frame (1024), and how many more complete the frame being gathered.
    int32_t FrameSamples() const { return m_frameBytes * 8 / m_bitsPerSample; }
    int32_t SamplesToFrameEnd() const { return (m_frameBytes - m_pcmFill) * 8 / m_bitsPerSample; }

private:
    struct CodecContextDeleter {
        void operator()(AVCodecContext* context) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame* frame) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const;
    };

    // Where the finished frames go: ADTS frames into the caller's bytes, or packets.
    class FrameSink;
    class AdtsSink;
    class PacketSink;

    [[nodiscard]] bool Open(const AacEncoderSettings& settings);
    // The work of Encode and Flush for either sink, their refusals checked by the caller;
    // EncodeInto passes on the expanders' refusal (below 0), else 0.
    [[nodiscard]] int32_t EncodeInto(FrameSink& sink, const uint8_t* codes, int32_t count, int32_t law);
    void FlushInto(FrameSink& sink);
    // Encodes the full frame in the frame buffer unless the room test fails (false).
    [[nodiscard]] bool EncodeFrame(FrameSink& sink);
    // Moves finished frames from the encoder into the sink while the room test passes.
    void CollectFrames(FrameSink& sink);
    // Keeps `what` with libavcodec's words for `error` (none when 0), unless a failure is kept.
    bool Fail(StatusCode code, const std::string& what, int error);

    std::unique_ptr<AVCodecContext, CodecContextDeleter> m_encoder;
    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    std::unique_ptr<AVPacket, PacketDeleter> m_packet;
    int32_t m_maxOutputBytes = kMaxAdtsFrameBytes;  // room the room test asks for per frame
    int32_t m_bitsPerSample = 16;
    int32_t m_frameBytes = 0;          // PCM bytes per AAC frame (2 x 1024)
    std::vector<uint8_t> m_pcmBuffer;  // one frame of PCM, gathered across calls
    int32_t m_pcmFill = 0;
    std::vector<int16_t> m_scratch;  // one record's expanded PCM; reused
    int64_t m_samplesIn = 0;
    int64_t m_framesEncoded = 0;
    bool m_drained = false;  // the end of the PCM was signalled
    Status m_failure;
};

}  // namespace vardel
