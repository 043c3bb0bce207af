#include "preview/H264PictureDecoder.h"

#include "libav/LibAv.h"

namespace vardel {
namespace {

struct PlaneLayout {
    bool grey = false;
    int shiftX = 1;
    int shiftY = 1;
    bool fullRange = false;  // the "j" formats are full range whatever the frame says
};

// The 8-bit planar formats the H.264 decoder gives; false for the others (high bit depths, and
// the planar RGB of streams coded with the identity matrix).
bool LayoutOf(int format, PlaneLayout& layout) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            layout.fullRange = true;
            [[fallthrough]];
        case AV_PIX_FMT_YUV420P:
            layout.shiftX = 1, layout.shiftY = 1;
            return true;
        case AV_PIX_FMT_YUVJ422P:
            layout.fullRange = true;
            [[fallthrough]];
        case AV_PIX_FMT_YUV422P:
            layout.shiftX = 1, layout.shiftY = 0;
            return true;
        case AV_PIX_FMT_YUVJ444P:
            layout.fullRange = true;
            [[fallthrough]];
        case AV_PIX_FMT_YUV444P:
            layout.shiftX = 0, layout.shiftY = 0;
            return true;
        case AV_PIX_FMT_GRAY8:
            layout.grey = true;
            return true;
        default:
            return false;
    }
}

}  // namespace

H264PictureDecoder::~H264PictureDecoder() {
    if (m_api == nullptr) return;
    m_api->avcodec_free_context(&m_context);
    m_api->av_frame_free(&m_frame);
    m_api->av_packet_free(&m_packet);
}

Status H264PictureDecoder::Open() {
    const Result<const LibAvDecoding*> api = OpenLibAvDecoding();
    if (!api.Ok()) return api.Failure();
    m_api = api.Value();
    const AVCodec* codec = m_api->avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return {StatusCode::NotFound, "libavcodec has no H.264 decoder"};
    m_context = m_api->avcodec_alloc_context3(codec);
    m_frame = m_api->av_frame_alloc();
    m_packet = m_api->av_packet_alloc();
    if (m_context == nullptr || m_frame == nullptr || m_packet == nullptr) {
        return {StatusCode::Other, "out of memory for the H.264 decoder"};
    }
    // The dialog decodes several recordings at once, each on its own thread already.
    m_context->thread_count = 1;
    m_context->max_pixels = m_maxPixels;
    // Damage is what recordings often hold, and the outcome says what came of it: the decoder's
    // complaint about each macroblock would only flood the terminal the dialog was started from.
    m_context->log_level_offset = AV_LOG_DEBUG - AV_LOG_PANIC;
    if (const int status = m_api->avcodec_open2(m_context, codec, nullptr); status < 0) {
        char words[AV_ERROR_MAX_STRING_SIZE] = {};
        m_api->av_strerror(status, words, sizeof words);
        return {StatusCode::Other, std::string("cannot open the H.264 decoder: ") + words};
    }
    return {};
}

H264PictureDecoder::DecodeOutcome H264PictureDecoder::Feed(const uint8_t* frame, size_t size) {
    if (size == 0 || size > INT32_MAX) return DecodeOutcome::None;
    // The packet refers to the caller's bytes: the decoder copies what it keeps.
    m_packet->data = const_cast<uint8_t*>(frame);
    m_packet->size = static_cast<int>(size);
    const int sent = m_api->avcodec_send_packet(m_context, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    // A frame the decoder refuses outright (nothing in it parses) is passed over like damage.
    if (sent < 0 && sent != AVERROR(EAGAIN)) return DecodeOutcome::None;
    return Receive();
}

H264PictureDecoder::DecodeOutcome H264PictureDecoder::Drain() {
    if (m_api->avcodec_send_packet(m_context, nullptr) < 0) return DecodeOutcome::None;
    return Receive();
}

H264PictureDecoder::DecodeOutcome H264PictureDecoder::Receive() {
    for (;;) {
        m_api->av_frame_unref(m_frame);
        if (m_api->avcodec_receive_frame(m_context, m_frame) < 0) return DecodeOutcome::None;
        const DecodeOutcome taken = Take();
        if (taken != DecodeOutcome::None) return taken;
    }
}

H264PictureDecoder::DecodeOutcome H264PictureDecoder::Take() {
    const AVFrame& frame = *m_frame;
    if ((frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0) {
        m_damaged = true;
        return DecodeOutcome::None;
    }
    if (m_damaged && frame.key_frame == 0) return DecodeOutcome::None;
    m_damaged = false;
    PlaneLayout layout;
    if (!LayoutOf(frame.format, layout)) {
        const char* name = m_api->av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
        m_reason = std::string("pictures in ") + (name != nullptr ? name : "an unknown form") + " are not shown";
        return DecodeOutcome::Unsupported;
    }
    PlanarPicture& picture = m_picture;
    picture = PlanarPicture{};
    picture.width = frame.width;
    picture.height = frame.height;
    picture.luma = {frame.data[0], frame.linesize[0]};
    if (!layout.grey) {
        picture.cb = {frame.data[1], frame.linesize[1]};
        picture.cr = {frame.data[2], frame.linesize[2]};
    }
    picture.chromaShiftX = layout.shiftX;
    picture.chromaShiftY = layout.shiftY;
    picture.fullRange = layout.fullRange || frame.color_range == AVCOL_RANGE_JPEG;
    picture.matrix = frame.colorspace == AVCOL_SPC_BT709 ? YuvMatrix::Bt709 : YuvMatrix::Bt601;
    picture.sarWidth = frame.sample_aspect_ratio.num;
    picture.sarHeight = frame.sample_aspect_ratio.den;
    return DecodeOutcome::Picture;
}

}  // namespace vardel
