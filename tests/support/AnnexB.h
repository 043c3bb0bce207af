// Splits an H.264 Annex-B byte stream (as an encoder writes it, with three- or four-byte start
// codes) into access units, each rewritten with four-byte start codes as recorders store them,
// unless asked to keep the encoder's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardel::testing {

struct AccessUnit {
    std::vector<uint8_t> bytes;  // Annex-B, every NAL unit behind 00 00 00 01 (or as coded)
    bool isIdr = false;
    bool hasSps = false;
};

enum class StartCodeForm {
    FourBytes,  // every unit behind 00 00 00 01, as recorders store them
    AsCoded,    // each unit's start code as the encoder wrote it (00 00 01 or 00 00 00 01)
};

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream,
                                         StartCodeForm form = StartCodeForm::FourBytes);

// An access unit as an MP4 sample (H.264 Annex B): each start code (00 00 01), and the zero
// bytes in front of it, replaced by the big-endian size of the NAL unit behind it, which runs to
// the next start code's zero bytes or to the end; bytes in front of the first start code stay.
std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& accessUnit);

// Where the SPS units (00 00 00 01 67) stand in `bytes`, a stream or a whole recording.
std::vector<size_t> SpsOffsets(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vardel::testing
