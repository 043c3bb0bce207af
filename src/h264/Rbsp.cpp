/*
 * Copies bytes one at a time, except that 00 00 03 becomes 00 00.
 */
#include "h264/Rbsp.h"

namespace vardel {

size_t UnescapeRbsp(const uint8_t* data, int64_t length, int64_t from, uint8_t* out, size_t capacity) {
    size_t produced = 0;
    int64_t i = from;
    while (i < length && produced < capacity) {
        if (i + 3 < length && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 3) {
            out[produced++] = 0;
            // The loop condition guarantees room for one byte only, so the second zero needs its
            // own check.
            if (produced < capacity) out[produced++] = 0;
            i += 3;
        } else {
            out[produced++] = data[i++];
        }
    }
    return produced;
}

}  // namespace vardel
