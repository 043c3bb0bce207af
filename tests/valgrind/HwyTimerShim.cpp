// Preloaded into vardel only when it runs under valgrind on a processor that does not announce
// the rdtscp instruction (some virtual machines, CI's among them). libavcodec loads libhwy (via
// libjxl), whose start-up code measures its timer with rdtscp; valgrind refuses to emulate an
// instruction the processor does not announce and stops the program before main. This stands in
// for that one measurement, which nothing in vardel uses.
#include <cstdint>

namespace hwy::platform {

uint64_t TimerResolution() { return 20; }  // ticks; a typical figure

}  // namespace hwy::platform
