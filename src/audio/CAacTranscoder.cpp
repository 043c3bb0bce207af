#include "audio/CAacTranscoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "audio/G711.h"
#include "base/ResultForms.h"
#include "libav/LibAv.h"

namespace vardel {
namespace {

constexpr int kSampleRate = 8000;

// The encoder's settings (the defaults of AacEncoderSettings) are chosen by measurement. First,
// the coder and the bit rate, on 42 s of espeak-ng speech at 8000 Hz through A-law and mu-law,
// decoded again by libavcodec and compared sample for sample after the priming:
//
//   coder    target    clean speech, 42 s          noisy speech (pink noise), mu-law
//            kbit/s    SNR dB  real kbit/s  speed   SNR dB  real kbit/s
//   fast       24      27.2      34.0       ~650x   21.5      24.3
//   fast       32      33.7      38.3       ~900x   26.7      32.3
//   fast       40      35.3      39.4       ~980x   31.8      40.4
//   fast       48      35.6      39.9       ~910x   33.1      42.7
//   twoloop    32      26.5      37.4       ~160x   24.6      37.2
//   twoloop    40      30.4      39.8       ~320x   30.4      41.1
//   anmr       40      25.9      43.4        ~40x   24.1      39.5
//
// (speed: seconds of sound encoded per second on one core of the 2-core build machine.)
// The fast coder is both the most faithful and the quickest at every rate; 40 kbit/s keeps
// noisy speech well above 25 dB for 3 % more bytes than 32 kbit/s, and above it the fast coder
// gains almost nothing. The result, about 40 kbit/s, is still below the 64 kbit/s of the G.711
// source. twoloop and anmr also wrote frames above 768 bytes, the decoder buffer of one channel.
//
// Then every option that costs time, by bench/aac-settings.sh: 25 s each of speech (A-law and
// mu-law), the same over pink noise at about -26 dBFS, quiet pink noise alone (-50 dBFS, an empty
// room) and a steady 1 kHz tone at half scale; the cost is the instructions this stage executes
// per 10 s of sound (callgrind: the same count on every run, however busy the machine).
//
//   setting                  SNR dB: speech  noisy   quiet  tone   noisy   Minstr per 10 s:
//                            A/mu      A/mu                 kbit/s  speech/noisy/quiet/tone
//   chosen                   36.0/36.0 29.1/29.3 25.7  65.4  40.7   105 /  64 /  55 / 313
//   PNS on (the default)     the same bytes                         106 /  65 /  56 / 314
//   intensity, M/S off       the same bytes                         105 /  64 /  55 / 313
//   TNS on                   35.9/36.1 29.1/29.1 25.7  65.4  40.7   109 /  67 /  58 / 329
//   cutoff 3800 Hz           36.0/36.0 29.1/29.3 25.6  65.4  40.7   105 /  64 /  55 / 313
//   cutoff 3400 Hz           20.7/20.7 21.1/21.1 16.1  56.1  40.7   121 /  67 /  56 / 273
//   32 kbit/s                35.7/35.8 24.4/24.5 22.6  63.7  32.6   121 /  67 /  63 / 311
//   48 kbit/s                36.0/36.0 30.0/30.1 25.6  65.7  42.1   120 /  95 / 222 / 313
//   twoloop coder            31.7/31.6 28.7/28.4 18.4  54.4  40.5   369 / 253 / 743 / 953
//   constant quality 120     35.0/34.9 30.1/30.8 24.0  65.5  37.1    77 /  71 /  85 /  63
//   constant quality 140     38.4/38.5 34.8/34.8 25.9  65.8  43.2    84 /  73 /  84 /  63
//   main prediction          -2.0/-1.9 -1.2/-1.1 -1.6   -    40.7   108 /  76 /  69 / 372
//
// Perceptual noise substitution only replaces bands above 4.5 kHz, which 8000 Hz sound does not
// have: off, it writes the same bytes and saves its search. Intensity and M/S stereo do nothing
// for one channel and cost nothing. Temporal noise shaping costs 4 to 5 % for no gain. A cutoff
// of 3800 Hz changes nothing; 3400 Hz loses 8 to 15 dB (speech through G.711 reaches 4 kHz) and is
// dearer on speech. Neither bit rate beside 40 kbit/s is cheaper on speech. Long-term prediction
// and main prediction are not AAC-LC: the encoder refuses the one with the LC profile, and LC
// decoders make noise of the other.
// The tone costs five times what speech over noise does: the encoder's rate control encodes a
// frame again, up to six times, while it falls far below the bit rate, and a tone never reaches
// it. The constant-quality mode (libavcodec's qscale) encodes every frame once: five times
// cheaper on the tone and a quarter on clean speech, with better sound, but 10 to 15 % dearer on
// speech over noise and half again on a quiet room, what recorders mostly hear, and its bit
// rate follows the sound instead of the setting. It stays off.

// The libraries; nothing here calls into them before Open has found them.
const LibAv& Av() { return *OpenLibAv().Value(); }

std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace

void CAacTranscoder::CodecContextDeleter::operator()(AVCodecContext* context) const {
    Av().avcodec_free_context(&context);
}
void CAacTranscoder::FrameDeleter::operator()(AVFrame* frame) const { Av().av_frame_free(&frame); }
void CAacTranscoder::PacketDeleter::operator()(AVPacket* packet) const { Av().av_packet_free(&packet); }

CAacTranscoder::CAacTranscoder(const AacEncoderSettings& settings) {
    if (!Open(settings)) m_encoder.reset();
}

CAacTranscoder::~CAacTranscoder() = default;

bool CAacTranscoder::Open(const AacEncoderSettings& settings) {
    if (const Result<const LibAv*> libAv = OpenLibAv(); !libAv.Ok()) {
        m_failure.Update(libAv.Failure());
        return false;
    }
    const AVCodec* codec = Av().avcodec_find_encoder_by_name("aac");  // libavcodec's own AAC-LC encoder
    if (codec == nullptr) return Fail(StatusCode::NotFound, "libavcodec has no AAC encoder", 0);
    m_encoder.reset(Av().avcodec_alloc_context3(codec));
    m_frame.reset(Av().av_frame_alloc());
    m_packet.reset(Av().av_packet_alloc());
    if (!m_encoder || !m_frame || !m_packet) return Fail(StatusCode::Other, "out of memory", AVERROR(ENOMEM));
    AVCodecContext& encoder = *m_encoder;
    // The encoder's own messages (statistics at close) would reach the program's stderr; the
    // stage reports through its results and Failure() instead.
    encoder.log_level_offset = AV_LOG_TRACE;
    encoder.sample_rate = kSampleRate;
    encoder.ch_layout = AV_CHANNEL_LAYOUT_MONO;
    encoder.sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder.bit_rate = settings.bitRate;
    encoder.cutoff = settings.cutoffHertz;
    if (settings.constantQuality > 0) {
        encoder.flags |= AV_CODEC_FLAG_QSCALE;
        encoder.global_quality = settings.constantQuality;
    }
    encoder.profile = FF_PROFILE_AAC_LOW;
    for (const auto& [name, value] : settings.options) {
        if (const int error = Av().av_opt_set(encoder.priv_data, name.c_str(), value.c_str(), 0); error < 0) {
            return Fail(StatusCode::Refused, "cannot set " + name + " of the AAC encoder", error);
        }
    }
    if (const int error = Av().avcodec_open2(&encoder, codec, nullptr); error < 0) {
        return Fail(StatusCode::Other, "cannot open the AAC encoder", error);
    }
    // The frame length comes from the encoder; the AAC track declares 1024, which is what
    // AAC-LC always uses.
    m_frameBytes = m_bitsPerSample / 8 * encoder.frame_size;
    m_pcmBuffer.assign(static_cast<size_t>(m_frameBytes), 0);
    AVFrame& frame = *m_frame;
    frame.nb_samples = encoder.frame_size;
    frame.format = encoder.sample_fmt;
    frame.sample_rate = kSampleRate;
    if (const int error = Av().av_channel_layout_copy(&frame.ch_layout, &encoder.ch_layout); error < 0) {
        return Fail(StatusCode::Other, "cannot set up an audio frame", error);
    }
    if (const int error = Av().av_frame_get_buffer(&frame, 0); error < 0) {
        return Fail(StatusCode::Other, "cannot set up an audio frame", error);
    }
    return true;
}

bool CAacTranscoder::Fail(StatusCode code, const std::string& what, int error) {
    // libavcodec's errors of the system's kind are its error numbers negated (AVERROR).
    const int errorNumber = error < 0 && error > -4096 ? -error : 0;
    m_failure.Update(Status(code, error != 0 ? what + ": " + ErrorText(error) : what, errorNumber));
    return false;
}

int32_t CAacTranscoder::PrimingSamples() const { return m_encoder ? m_encoder->initial_padding : 0; }

int32_t CAacTranscoder::RoomFor(int32_t count) const {
    if (m_frameBytes == 0) return std::max(0, count) * 2;
    // Frames this call completes, plus one for a frame an earlier call had no room for.
    const int64_t frames = (int64_t{m_pcmFill} + int64_t{2} * std::max(0, count)) / m_frameBytes + 1;
    const int64_t room = std::max(frames * m_maxOutputBytes, int64_t{2} * count);
    return static_cast<int32_t>(std::min<int64_t>(room, std::numeric_limits<int32_t>::max()));
}

// Where CollectFrames puts the frames the encoder finished; it encodes a frame only while the
// sink has room for the largest.
class CAacTranscoder::FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool HasRoom() const = 0;
    virtual void Take(const uint8_t* packet, int32_t size) = 0;
};

// ADTS frames back to back into the caller's `capacity` bytes.
class CAacTranscoder::AdtsSink final : public FrameSink {
public:
    AdtsSink(uint8_t* output, int32_t capacity, int32_t maxFrameBytes)
        : m_output(output), m_capacity(capacity), m_maxFrameBytes(maxFrameBytes) {}
    bool HasRoom() const override { return int64_t{m_capacity} - m_produced >= m_maxFrameBytes; }
    void Take(const uint8_t* packet, int32_t size) override {
        WriteAdtsHeader(m_output + m_produced, kAdtsHeaderBytes + size);
        std::memcpy(m_output + m_produced + kAdtsHeaderBytes, packet, static_cast<size_t>(size));
        m_produced += kAdtsHeaderBytes + size;
    }
    int32_t Produced() const { return m_produced; }

private:
    uint8_t* m_output;
    int32_t m_capacity;
    int32_t m_maxFrameBytes;
    int32_t m_produced = 0;
};

// Raw packets, with no room to run out of.
class CAacTranscoder::PacketSink final : public FrameSink {
public:
    explicit PacketSink(AacPackets& packets) : m_packets(packets) {}
    bool HasRoom() const override { return true; }
    void Take(const uint8_t* packet, int32_t size) override { m_packets.Append(packet, size); }

private:
    AacPackets& m_packets;
};

void CAacTranscoder::CollectFrames(FrameSink& sink) {
    AVPacket& packet = *m_packet;
    while (sink.HasRoom()) {
        const int status = Av().avcodec_receive_packet(m_encoder.get(), &packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        if (status < 0) {
            Fail(StatusCode::Other, "the AAC encoder failed", status);
            return;
        }
        const int32_t frameBytes = kAdtsHeaderBytes + packet.size;
        if (packet.size > 0 && frameBytes <= m_maxOutputBytes) {
            sink.Take(packet.data, packet.size);
        } else if (packet.size > 0) {
            Fail(StatusCode::Other, "the AAC encoder made a frame too large for ADTS", 0);
        }
        Av().av_packet_unref(&packet);
    }
}

bool CAacTranscoder::EncodeFrame(FrameSink& sink) {
    CollectFrames(sink);
    if (!sink.HasRoom()) return false;
    AVFrame& frame = *m_frame;
    if (const int error = Av().av_frame_make_writable(&frame); error < 0) {
        Fail(StatusCode::Other, "cannot set up an audio frame", error);
    } else {
        auto* samples = reinterpret_cast<float*>(frame.data[0]);
        const auto* pcm = m_pcmBuffer.data();
        for (int32_t i = 0; i < frame.nb_samples; ++i) {
            int16_t sample = 0;
            std::memcpy(&sample, pcm + 2 * i, sizeof sample);
            samples[i] = static_cast<float>(sample) * (1.0f / 32768.0f);
        }
        frame.pts = m_framesEncoded * frame.nb_samples;
        if (const int sent = Av().avcodec_send_frame(m_encoder.get(), &frame); sent < 0) {
            Fail(StatusCode::Other, "the AAC encoder failed", sent);
        }
    }
    m_pcmFill = 0;
    ++m_framesEncoded;
    CollectFrames(sink);
    return true;
}

int32_t CAacTranscoder::Encode(uint8_t* output, int32_t& capacity, const uint8_t* codes, int32_t count, int32_t law) {
    if (int64_t{capacity} < int64_t{2} * count) return kCallRefused;
    if (law != kG711ALaw && law != kG711MuLaw) return kCallRefused;
    if (!IsOpen() || m_drained) return kCallRefused;
    AdtsSink sink(output, capacity, m_maxOutputBytes);
    if (const int32_t refused = EncodeInto(sink, codes, count, law); refused < 0) return refused;
    capacity = sink.Produced();
    return sink.Produced();
}

bool CAacTranscoder::EncodePackets(const uint8_t* codes, int32_t count, int32_t law, AacPackets& packets) {
    if (law != kG711ALaw && law != kG711MuLaw) return false;
    if (!IsOpen() || m_drained) return false;
    PacketSink sink(packets);
    return EncodeInto(sink, codes, count, law) >= 0;
}

int32_t CAacTranscoder::EncodeInto(FrameSink& sink, const uint8_t* codes, int32_t count, int32_t law) {
    m_scratch.resize(static_cast<size_t>(std::max(0, count)));
    int32_t byteCount = 0;  // the same number again, as the expanders hand it back both ways
    const int32_t pcmBytes = law == kG711ALaw ? AlawToPcm16(m_scratch.data(), &byteCount, codes, count)
                                              : UlawToPcm16(m_scratch.data(), &byteCount, codes, count);
    if (pcmBytes < 0) return pcmBytes;

    CollectFrames(sink);
    const auto* source = reinterpret_cast<const uint8_t*>(m_scratch.data());
    int32_t remaining = pcmBytes;
    // The frame buffer holds one frame: a chunk only ever completes it, and a full frame is
    // encoded before anything else is gathered, so no record size can overflow it.
    for (;;) {
        if (m_pcmFill == m_frameBytes && !EncodeFrame(sink)) break;
        if (remaining == 0) break;
        const int32_t chunk = std::min(remaining, m_frameBytes - m_pcmFill);
        std::memcpy(m_pcmBuffer.data() + m_pcmFill, source, static_cast<size_t>(chunk));
        m_pcmFill += chunk;
        source += chunk;
        remaining -= chunk;
        m_samplesIn += chunk / 2;
    }
    return 0;
}

int32_t CAacTranscoder::Flush(uint8_t* output, int32_t& capacity) {
    if (!IsOpen() || capacity < m_maxOutputBytes) return kCallRefused;
    AdtsSink sink(output, capacity, m_maxOutputBytes);
    FlushInto(sink);
    capacity = sink.Produced();
    return sink.Produced();
}

bool CAacTranscoder::FlushPackets(AacPackets& packets) {
    if (!IsOpen()) return false;
    PacketSink sink(packets);
    FlushInto(sink);
    return true;
}

void CAacTranscoder::FlushInto(FrameSink& sink) {
    if (!m_drained) {
        if (m_pcmFill > 0) {
            // Silence completes the last frame; the edit list ends the sound before it.
            std::fill(m_pcmBuffer.begin() + m_pcmFill, m_pcmBuffer.end(), uint8_t{0});
            m_pcmFill = m_frameBytes;
        }
        if (m_pcmFill == m_frameBytes && !EncodeFrame(sink)) return;
        CollectFrames(sink);
        if (!sink.HasRoom()) return;
        if (const int error = Av().avcodec_send_frame(m_encoder.get(), nullptr); error < 0) {
            Fail(StatusCode::Other, "the AAC encoder failed", error);
        }
        m_drained = true;
    }
    CollectFrames(sink);
}

}  // namespace vardel
