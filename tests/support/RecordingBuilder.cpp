/*
 * Builds a recording in memory as one growing byte vector: 512 filler bytes, then records made of
 * a 12-byte header and a payload. Record, Video and Audio all end in RecordClaiming, the one place
 * that writes record headers, while Bytes appends raw bytes without one. BuildRecording drives a
 * builder over the video frames and puts before each frame the audio due by then.
 */
#include "support/RecordingBuilder.h"

#include <algorithm>

namespace vardel::testing {
namespace {

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Concat(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

std::vector<uint8_t> MakeMediaHeader(uint16_t audioCodec, uint8_t frameRate) {
    std::vector<uint8_t> h(32, 0);
    h[0] = 0x09, h[1] = 0x08, h[2] = 0x07, h[3] = 0x06;
    // Low byte first: 0x0102 is stored as 02 at offset 8 and 01 at offset 9.
    h[8] = static_cast<uint8_t>(audioCodec);
    h[9] = static_cast<uint8_t>(audioCodec >> 8);
    h[16] = frameRate;
    h[28] = 0x0d, h[29] = 0x0c, h[30] = 0x0b, h[31] = 0x0a;
    return h;
}

RecordingBuilder::RecordingBuilder() {
    // Recorders put a device description here; nothing reads it, so any bytes will do.
    m_bytes.resize(512);
    for (size_t i = 0; i < m_bytes.size(); ++i) m_bytes[i] = static_cast<uint8_t>(i * 7);
}

RecordingBuilder& RecordingBuilder::RecordClaiming(uint8_t kind, uint32_t claimedLength,
                                                   const std::vector<uint8_t>& payload) {
    // claimedLength goes into the header unchecked, so it may differ from payload.size(); Record
    // passes the true size.
    m_bytes.insert(m_bytes.end(), {0x30, 0x31, 0x64, kind});
    PutLe32(m_bytes, claimedLength);
    PutLe32(m_bytes, 0x12345678);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

RecordingBuilder& RecordingBuilder::Record(uint8_t kind, const std::vector<uint8_t>& payload) {
    return RecordClaiming(kind, static_cast<uint32_t>(payload.size()), payload);
}

RecordingBuilder& RecordingBuilder::Video(const std::vector<uint8_t>& accessUnit, std::optional<uint8_t> frameRate,
                                          uint8_t kind) {
    // Only an empty optional leaves the header out; a frame rate of 0 still writes one. The header
    // counts as payload, so a 100-byte unit with it gives a record length of 132.
    if (!frameRate) return Record(kind, accessUnit);
    return Record(kind, Concat(MakeMediaHeader(0, *frameRate), accessUnit));
}

RecordingBuilder& RecordingBuilder::Audio(const std::vector<uint8_t>& codes, std::optional<uint16_t> codec) {
    if (!codec) return Record(13, codes);
    return Record(13, Concat(MakeMediaHeader(*codec, 0), codes));
}

RecordingBuilder& RecordingBuilder::Bytes(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> BuildRecording(const std::vector<AccessUnit>& video, const std::vector<uint8_t>& audio, double fps,
                                    const RecordingLayout& layout) {
    RecordingBuilder builder;
    size_t audioDone = 0;
    // At least 1, or audioDone would never advance and the loop below would not end.
    const size_t chunk = static_cast<size_t>(std::max(1, layout.audioRecordSize));
    size_t audioRecords = 0;
    // Emits whole records until `sample` is reached, so it may overshoot: with 300 codes a record
    // and a target of 320 it stops at 600. The next call goes on from there.
    auto emitAudioUntil = [&](size_t sample) {
        while (audioDone < audio.size() && audioDone < sample) {
            const size_t n = std::min(chunk, audio.size() - audioDone);
            std::vector<uint8_t> codes(audio.begin() + static_cast<long>(audioDone),
                                       audio.begin() + static_cast<long>(audioDone + n));
            // A media header now and then, as recorders repeat it about once a second.
            const bool header = layout.audioCodec && (audioRecords == 0 || audioDone / 8000 != (audioDone + n) / 8000);
            builder.Audio(codes, header ? layout.audioCodec : std::nullopt);
            audioDone += n;
            ++audioRecords;
        }
    };
    for (size_t i = 0; i < video.size(); ++i) {
        // At 25 fps frame 1 waits for 320 code words and frame 2 for 640; frame 0 has no audio
        // before it.
        emitAudioUntil(static_cast<size_t>(static_cast<double>(i) * 8000.0 / fps));
        const AccessUnit& unit = video[i];
        const uint8_t kind = layout.alternateVideoKinds && i % 2 == 1 ? 14 : 11;
        builder.Video(unit.bytes, unit.isIdr ? layout.frameRate : std::nullopt, kind);
        if (layout.otherRecords && i % 10 == 3) builder.Record(12, {1, 2, 3, 4, 5, 6, 7, 8});
    }
    // The loop stops at the last frame's start, so audio from then on is still to be written.
    emitAudioUntil(audio.size());
    builder.Bytes(std::vector<uint8_t>(static_cast<size_t>(std::max(0, layout.strayBytes)), 0xEE));
    return builder.Data();
}

}  // namespace vardel::testing
