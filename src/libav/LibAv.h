// libavcodec and libavutil, opened when the first recording with audio (or the first thumbnail)
// needs them rather than when the program starts: they bring in about a hundred shared
// libraries, which would cost every run some 70 ms, also the runs that convert no sound at all.
#pragma once

#include "base/Status.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace vardel {

// The calls the AAC encoder stage makes, under their own names.
struct LibAv {
    decltype(&::avcodec_find_encoder_by_name) avcodec_find_encoder_by_name;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_frame) avcodec_send_frame;
    decltype(&::avcodec_receive_packet) avcodec_receive_packet;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer;
    decltype(&::av_frame_make_writable) av_frame_make_writable;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_channel_layout_copy) av_channel_layout_copy;
    decltype(&::av_opt_set) av_opt_set;
    decltype(&::av_opt_set_int) av_opt_set_int;
    decltype(&::av_strerror) av_strerror;
};

// Opens the libraries of the major versions the program was built against, once per process;
// later calls return the same result: the calls, never null, or why they cannot be opened.
Result<const LibAv*> OpenLibAv();

// The calls the thumbnails' H.264 decoder makes, under their own names.
struct LibAvDecoding {
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_unref) av_frame_unref;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_get_pix_fmt_name) av_get_pix_fmt_name;
    decltype(&::av_strerror) av_strerror;
};

// The same libraries as OpenLibAv, for decoding; a failure says it is the decoder's.
Result<const LibAvDecoding*> OpenLibAvDecoding();

}  // namespace vardel
