// The fuzz targets: each feeds arbitrary bytes to one part of the core and checks what must hold
// for every input, ending the process with a message when it does not. libFuzzer drives them
// (FuzzMain.cpp); the test suite replays their seeds and every input that once failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardel::fuzz {

using Target = int (*)(const uint8_t* data, size_t size);

// A whole recording in memory is converted, and the MP4 (if any) read back.
int RecordLoop(const uint8_t* data, size_t size);
// One video frame is cut into NAL units, compared with a plain byte-by-byte search.
int NalScan(const uint8_t* data, size_t size);
// The bytes after an SPS header byte are parsed for the picture size.
int SpsParse(const uint8_t* data, size_t size);
// The encoder stage's output is split into ADTS frames.
int AdtsSplit(const uint8_t* data, size_t size);

struct NamedTarget {
    const char* name;  // also the folder of its seeds and of its fixtures
    Target run;
};
const std::vector<NamedTarget>& Targets();

// Ends the process with `what` on standard error when `holds` is false.
void Check(bool holds, const std::string& what);

}  // namespace vardel::fuzz
