// Splits an H.264 Annex-B byte stream (as an encoder writes it, with three- or four-byte start
// codes) into access units, each rewritten with four-byte start codes as recorders store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardel::testing {

struct AccessUnit {
    std::vector<uint8_t> bytes;  // Annex-B, every NAL unit behind 00 00 00 01
    bool isIdr = false;
    bool hasSps = false;
};

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream);

// An access unit (four-byte start codes) as an MP4 sample: each start code replaced by the
// big-endian size of the NAL unit behind it, which runs to the next start code or the end.
std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& accessUnit);

// Where the SPS units (00 00 00 01 67) stand in `bytes`, a stream or a whole recording.
std::vector<size_t> SpsOffsets(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vardel::testing
