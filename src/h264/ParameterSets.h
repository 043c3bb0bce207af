// The sequence and picture parameter sets of a stream by id, as they stand at the current frame:
// streams may repeat them and may replace one under the same id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "h264/PictureParameterSet.h"
#include "h264/SequenceParameterSet.h"

namespace vardel {

class ParameterSets {
public:
    void Add(SpsFields sps) {
        if (sps.spsId < m_sps.size()) m_sps[sps.spsId] = std::move(sps);
    }
    void Add(const PpsFields& pps) {
        if (pps.ppsId < m_pps.size()) m_pps[pps.ppsId] = pps;
    }
    // The PPS of that id and the SPS it refers to; null when either has not been seen.
    const PpsFields* Pps(uint32_t id) const { return id < m_pps.size() && m_pps[id] ? &*m_pps[id] : nullptr; }
    const SpsFields* SpsOf(const PpsFields& pps) const {
        return pps.spsId < m_sps.size() && m_sps[pps.spsId] ? &*m_sps[pps.spsId] : nullptr;
    }

private:
    std::array<std::optional<SpsFields>, 32> m_sps;
    std::array<std::optional<PpsFields>, 256> m_pps;
};

}  // namespace vardel
