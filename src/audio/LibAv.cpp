/*
 * Opens libavutil and libavcodec with dlopen and fills a table of function pointers from them with
 * dlsym. OpenLibAv runs Load once, through a local static, and hands out either a pointer into
 * that static or the stored error text. A failure is kept too: later calls repeat the same message
 * without trying again.
 */
#include "audio/LibAv.h"

#include <dlfcn.h>

namespace vardel {
namespace {

// The second macro is needed so that the version macro is expanded before # quotes it: a major of
// 58 gives "libavutil.so.58", while VARDEL_TEXT alone would quote the macro's name.
#define VARDEL_TEXT(x) #x
#define VARDEL_SONAME(name, major) "lib" name ".so." VARDEL_TEXT(major)

// `api` is complete only when `ok` is true; after a failed lookup the remaining pointers are null.
struct Loaded {
    LibAv api{};
    std::string error;
    bool ok = false;
};

template <typename Function>
[[nodiscard]] bool Resolve(void* library, const char* name, Function& into, std::string& error) {
    into = reinterpret_cast<Function>(dlsym(library, name));
    if (into == nullptr && error.empty()) error = std::string("no ") + name + " in the library";
    return into != nullptr;
}

Loaded Load() {
    Loaded loaded;
    // Kept open for the life of the process: encoders of later recordings use them again.
    void* avutil = dlopen(VARDEL_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    // Without libavutil the second dlopen is skipped, so dlerror below still speaks of the first
    // failure, and one null test covers both libraries.
    void* avcodec = avutil == nullptr ? nullptr
                                      : dlopen(VARDEL_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (avcodec == nullptr) {
        const char* why = dlerror();
        loaded.error = std::string("cannot load the AAC encoder's library: ") + (why != nullptr ? why : "unknown");
        return loaded;
    }
    LibAv& api = loaded.api;
    std::string& e = loaded.error;
#define VARDEL_RESOLVE(library, name) Resolve(library, #name, api.name, e)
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
#undef VARDEL_RESOLVE
    return loaded;
}

}  // namespace

const LibAv* OpenLibAv(std::string& error) {
    // The language makes threads that arrive during the first call wait until Load has returned.
    static const Loaded loaded = Load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}

}  // namespace vardel
