/*
 * Turns damaged regions into warnings by applying the record density of what was read to each
 * region's size. DescribeDamage passes each region through EstimateLoss, which estimates video and
 * audio separately, and LossText words the result. No state is kept, so each warning depends only
 * on its own region and the shared totals.
 */
#include "record/DamageReport.h"

#include <algorithm>
#include <cmath>

namespace vardel {
namespace {

std::string Count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// About how many records of one kind `bytes` bytes held, by the share of the bytes read that
// records of that kind took up.
uint64_t Estimate(uint64_t bytes, uint64_t records, uint64_t bytesTaken, uint32_t givenUp) {
    // Without bytes read the share is 0, which avoids a division by zero and leaves `givenUp` as
    // the estimate. With 300 records in 1,000,000 bytes, a 10,000-byte region comes to 3.
    const double share = bytesTaken == 0 ? 0.0 : static_cast<double>(records) / static_cast<double>(bytesTaken);
    return std::max<uint64_t>(givenUp, static_cast<uint64_t>(std::llround(static_cast<double>(bytes) * share)));
}

}  // namespace

std::string LossText(const DamageLoss& lost) {
    const auto [video, audio] = lost;
    // Both estimates can round to 0 for a small region; "about" would then have nothing to count.
    if (video == 0 && audio == 0) return "less than a record lost";
    std::string text = "about ";
    if (video > 0) text += Count(video, "video frame", "video frames");
    if (video > 0 && audio > 0) text += " and ";
    if (audio > 0) text += Count(audio, "audio record", "audio records");
    return text + " lost";
}

DamageLoss EstimateLoss(const DamagedRegion& region, const RecordsTaken& taken) {
    const uint64_t bytes = region.end - region.begin;
    return {Estimate(bytes, taken.video, taken.bytes, region.videoRecordsGivenUp),
            Estimate(bytes, taken.audio, taken.bytes, region.audioRecordsGivenUp)};
}

std::vector<std::string> DescribeDamage(const std::vector<DamagedRegion>& regions, const RecordsTaken& taken) {
    std::vector<std::string> warnings;
    for (const DamagedRegion& region : regions) {
        std::string warning = "bytes " + std::to_string(region.begin) + "-" + std::to_string(region.end) + " damaged: ";
        if (region.reachesEnd) {
            warning += "skipped to the end of the file, " + LossText(EstimateLoss(region, taken));
        } else {
            warning += "skipped, " + LossText(EstimateLoss(region, taken)) + ", conversion went on";
        }
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

}  // namespace vardel
