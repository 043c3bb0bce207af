/*
 * Opens libavutil and libavcodec at run time and fills tables of function pointers from them, one
 * table for encoding and one for decoding. Both public functions work the same way: a
 * function-local static runs its loader on the first call, and the loader gets the shared handles
 * from OpenLibraries and looks up each name in turn. The outcome, good or bad, stays for the life
 * of the process, so a failed load is not tried again. Callers receive either a pointer into that
 * static or a NotFound status with the stored text.
 */
#include "libav/LibAv.h"

#include <dlfcn.h>

#include <string>

namespace vardel {
namespace {

#define VARDEL_TEXT(x) #x
// The detour through VARDEL_TEXT lets the version macro expand before # turns it into text: with a
// major of 60, "avcodec" gives "libavcodec.so.60", where a direct #major would give the macro's
// name.
#define VARDEL_SONAME(name, major) "lib" name ".so." VARDEL_TEXT(major)

// The two libraries, opened once and kept open for the life of the process: encoders of later
// recordings and decoders of later thumbnails use them again.
struct Libraries {
    void* avutil = nullptr;
    void* avcodec = nullptr;
    std::string error;  // the loader's own words when either is missing
};

const Libraries& OpenLibraries() {
    static const Libraries libraries = [] {
        Libraries opened;
        opened.avutil = dlopen(VARDEL_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (opened.avutil != nullptr) {
            // Tried only once avutil is open, so a non-null avcodec means both handles are good;
            // the loaders rely on this and test avcodec alone.
            opened.avcodec = dlopen(VARDEL_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        }
        if (opened.avcodec == nullptr) {
            // dlerror may return null, from which a std::string must not be built.
            const char* why = dlerror();
            opened.error = why != nullptr ? why : "unknown";
        }
        return opened;
    }();
    return libraries;
}

template <typename Api>
struct Loaded {
    Api api{};
    std::string error;
    bool ok = false;
};

template <typename Function>
[[nodiscard]] bool Resolve(void* library, const char* name, Function& into, std::string& error) {
    into = reinterpret_cast<Function>(dlsym(library, name));
    // Keeps an error that is already there, so the first missing name stays the one reported.
    if (into == nullptr && error.empty()) error = std::string("no ") + name + " in the library";
    return into != nullptr;
}

// Expects locals called libraries, api and e where it is used. One name gives both the symbol
// looked up and the member filled, so the two cannot drift apart.
#define VARDEL_RESOLVE(library, name) Resolve(libraries.library, #name, api.name, e)

Loaded<LibAv> LoadEncoding() {
    Loaded<LibAv> loaded;
    const Libraries& libraries = OpenLibraries();
    if (libraries.avcodec == nullptr) {
        loaded.error = "cannot load the AAC encoder's library: " + libraries.error;
        return loaded;
    }
    LibAv& api = loaded.api;
    std::string& e = loaded.error;
    // The first name missing is the one reported; nothing after it is looked up.
    loaded.ok = VARDEL_RESOLVE(avcodec, avcodec_find_encoder_by_name) &&
                VARDEL_RESOLVE(avcodec, avcodec_alloc_context3) && VARDEL_RESOLVE(avcodec, avcodec_open2) &&
                VARDEL_RESOLVE(avcodec, avcodec_send_frame) && VARDEL_RESOLVE(avcodec, avcodec_receive_packet) &&
                VARDEL_RESOLVE(avcodec, avcodec_free_context) && VARDEL_RESOLVE(avcodec, av_packet_alloc) &&
                VARDEL_RESOLVE(avcodec, av_packet_unref) && VARDEL_RESOLVE(avcodec, av_packet_free) &&
                VARDEL_RESOLVE(avutil, av_frame_alloc) && VARDEL_RESOLVE(avutil, av_frame_get_buffer) &&
                VARDEL_RESOLVE(avutil, av_frame_make_writable) && VARDEL_RESOLVE(avutil, av_frame_free) &&
                VARDEL_RESOLVE(avutil, av_channel_layout_copy) && VARDEL_RESOLVE(avutil, av_opt_set) &&
                VARDEL_RESOLVE(avutil, av_opt_set_int) && VARDEL_RESOLVE(avutil, av_strerror);
    return loaded;
}

Loaded<LibAvDecoding> LoadDecoding() {
    Loaded<LibAvDecoding> loaded;
    const Libraries& libraries = OpenLibraries();
    if (libraries.avcodec == nullptr) {
        loaded.error = "cannot load libavcodec for pictures: " + libraries.error;
        return loaded;
    }
    LibAvDecoding& api = loaded.api;
    std::string& e = loaded.error;
    loaded.ok = VARDEL_RESOLVE(avcodec, avcodec_find_decoder) && VARDEL_RESOLVE(avcodec, avcodec_alloc_context3) &&
                VARDEL_RESOLVE(avcodec, avcodec_open2) && VARDEL_RESOLVE(avcodec, avcodec_send_packet) &&
                VARDEL_RESOLVE(avcodec, avcodec_receive_frame) && VARDEL_RESOLVE(avcodec, avcodec_free_context) &&
                VARDEL_RESOLVE(avcodec, av_packet_alloc) && VARDEL_RESOLVE(avcodec, av_packet_free) &&
                VARDEL_RESOLVE(avutil, av_frame_alloc) && VARDEL_RESOLVE(avutil, av_frame_unref) &&
                VARDEL_RESOLVE(avutil, av_frame_free) && VARDEL_RESOLVE(avutil, av_get_pix_fmt_name) &&
                VARDEL_RESOLVE(avutil, av_strerror);
    // Puts the purpose in front of Resolve's text, as in "libavcodec cannot decode pictures: no
    // av_strerror in the library".
    if (!loaded.ok) loaded.error = "libavcodec cannot decode pictures: " + loaded.error;
    return loaded;
}

#undef VARDEL_RESOLVE

}  // namespace

Result<const LibAv*> OpenLibAv() {
    static const Loaded<LibAv> loaded = LoadEncoding();
    if (!loaded.ok) return Status(StatusCode::NotFound, loaded.error);
    // The address stays valid after the return because the table is static; a partly filled table
    // never gets here, as ok is then false.
    return &loaded.api;
}

Result<const LibAvDecoding*> OpenLibAvDecoding() {
    static const Loaded<LibAvDecoding> loaded = LoadDecoding();
    if (!loaded.ok) return Status(StatusCode::NotFound, loaded.error);
    return &loaded.api;
}

}  // namespace vardel
