// libavcodec's H.264 decoder, fed one video frame (Annex B, as recorded) at a time, giving the
// pictures that decode cleanly: a picture hit by damage, and every picture after it up to the
// next key frame (which may refer to it), is never handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Status.h"
#include "preview/PictureToRgb.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vardel {

struct LibAvDecoding;

class H264PictureDecoder {
public:
    // Pictures larger than this many luma samples are refused by the decoder itself (a second
    // line behind the reader's own look at the parameter sets).
    explicit H264PictureDecoder(int64_t maxPixels) : m_maxPixels(maxPixels) {}
    ~H264PictureDecoder();
    H264PictureDecoder(const H264PictureDecoder&) = delete;
    H264PictureDecoder& operator=(const H264PictureDecoder&) = delete;

    // Loads libavcodec (once per process) and opens a decoder on one thread, or says why that
    // cannot be done.
    Status Open();

    enum class DecodeOutcome {
        None,        // no clean picture yet
        Picture,     // Picture() holds one
        Unsupported  // a picture came out in a form thumbnails are not made of (Reason() says which)
    };
    [[nodiscard]] DecodeOutcome Feed(const uint8_t* frame, size_t size);
    // The end of the frames: the pictures the decoder still holds.
    [[nodiscard]] DecodeOutcome Drain();

    // Valid until the next Feed or Drain.
    const PlanarPicture& Picture() const { return m_picture; }
    const std::string& Reason() const { return m_reason; }

private:
    [[nodiscard]] DecodeOutcome Receive();
    // Whether the frame decoded is one to show; describes it in m_picture when it is.
    [[nodiscard]] DecodeOutcome Take();

    int64_t m_maxPixels;
    const LibAvDecoding* m_api = nullptr;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_damaged = false;  // a damaged picture came out, and no clean key frame since
    PlanarPicture m_picture;
    std::string m_reason;
};

}  // namespace vardel
