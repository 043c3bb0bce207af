#include "fuzz/FuzzSeeds.h"

#include <algorithm>

#include "audio/CAacTranscoder.h"
#include "audio/G711.h"
#include "support/AnnexB.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel::fuzz {
namespace {

using testing::AccessUnit;
using Bytes = std::vector<uint8_t>;

// Small pictures keep the seeds a few kilobytes, so that the fuzzer mutates structure, not pixels.
std::vector<AccessUnit> Stream(std::vector<std::string> options, size_t frames) {
    options.insert(options.end(), {"-frames:v", std::to_string(frames)});
    return testing::SplitAccessUnits(testing::ReadFileBytes(testing::X264Stream(options)));
}

const std::vector<std::string> kSmall = {"-vf", "scale=96:64", "-g", "4", "-x264-params", "repeat-headers=1"};

std::vector<std::vector<std::string>> StreamShapes() {
    return {
        kSmall,
        {"-vf", "scale=96:64", "-profile:v", "high", "-x264-params", "repeat-headers=1:cqm=jvt"},
        {"-vf", "scale=80:64", "-x264-params", "repeat-headers=1:interlaced=1:slices=2"},
        {"-vf", "scale=50:34", "-pix_fmt", "yuv444p", "-x264-params", "repeat-headers=1"},
        {"-vf", "scale=64:32", "-pix_fmt", "yuv422p", "-x264-params", "repeat-headers=1:aud=1"},
    };
}

// Code words of a slowly changing tone; their sound does not matter here.
Bytes Codes(size_t count) {
    Bytes codes(count);
    for (size_t i = 0; i < count; ++i) codes[i] = static_cast<uint8_t>(0xD5 ^ (i / 3 % 32));
    return codes;
}

std::vector<Seed> RecordLoopSeeds() {
    const std::vector<AccessUnit> small = Stream(kSmall, 8);
    std::vector<Seed> seeds;
    testing::RecordingLayout layout;
    seeds.push_back({"alaw-every-record-kind", testing::BuildRecording(small, Codes(2400), 25, layout)});

    layout.audioCodec = 7;
    layout.audioRecordSize = 160;
    layout.alternateVideoKinds = false;
    layout.frameRate = 30;
    // The first byte of the file header asks the target for the index first and the ADTS copy.
    Bytes mulaw = testing::BuildRecording(small, Codes(1800), 30, layout);
    mulaw[0] = 3;
    seeds.push_back({"mulaw-small-records-faststart-copy", mulaw});

    testing::RecordingLayout bare;
    bare.frameRate.reset();
    bare.audioCodec.reset();
    bare.otherRecords = false;
    bare.strayBytes = 0;
    seeds.push_back({"no-media-headers", testing::BuildRecording(small, Codes(1000), 25, bare)});
    seeds.push_back({"starts-without-sps", testing::BuildRecording({small.begin() + 2, small.end()}, {}, 25, bare)});

    // Two picture sizes: each gets a sample entry of its own.
    std::vector<AccessUnit> twoSizes = small;
    const std::vector<AccessUnit> other = Stream(StreamShapes()[2], 3);
    twoSizes.insert(twoSizes.end(), other.begin(), other.end());
    seeds.push_back({"picture-size-changes", testing::BuildRecording(twoSizes, Codes(600), 25, bare)});
    for (size_t shape = 1; shape < StreamShapes().size(); ++shape) {
        seeds.push_back({"video-shape-" + std::to_string(shape),
                         testing::BuildRecording(Stream(StreamShapes()[shape], 3), {}, 25, bare)});
    }

    // Pictures coded out of display order: composition offsets and an edit of the video.
    const std::vector<std::string> reordered = {
        "-vf", "scale=96:64", "-g", "8", "-bf", "2", "-b-pyramid", "normal", "-x264-params", "repeat-headers=1"};
    seeds.push_back({"b-frames", testing::BuildRecording(Stream(reordered, 10), Codes(800), 25, bare)});

    Bytes damaged = testing::BuildRecording(small, Codes(800), 25, bare);
    damaged[512 + 4] = 0xFF;  // the first record's length now reaches past the end
    damaged[512 + 6] = 0x7F;
    seeds.push_back({"damaged-length", damaged});

    // Damage in the middle, with records behind it to be found again: zeros over a run of
    // records, then garbage in front of the rest.
    Bytes resynced = testing::BuildRecording(small, Codes(2400), 25, testing::RecordingLayout{});
    const size_t middle = resynced.size() / 2;
    std::fill(resynced.begin() + static_cast<long>(middle), resynced.begin() + static_cast<long>(middle + 700), 0);
    resynced.insert(resynced.begin() + static_cast<long>(middle + 700), 37, 0x5A);
    seeds.push_back({"damage-in-the-middle", resynced});
    return seeds;
}

std::vector<Seed> NalScanSeeds() {
    std::vector<Seed> seeds;
    for (size_t shape = 0; shape < StreamShapes().size(); ++shape) {
        const std::vector<AccessUnit> units = Stream(StreamShapes()[shape], 2);
        for (size_t i = 0; i < units.size(); ++i) {
            seeds.push_back({"shape-" + std::to_string(shape) + "-unit-" + std::to_string(i), units[i].bytes});
        }
    }
    return seeds;
}

std::vector<Seed> SpsParseSeeds() {
    // What follows the SPS header byte in a key frame: the SPS, and the units behind it.
    std::vector<Seed> seeds;
    for (size_t shape = 0; shape < StreamShapes().size(); ++shape) {
        for (const AccessUnit& unit : Stream(StreamShapes()[shape], 1)) {
            const std::vector<size_t> sps = testing::SpsOffsets(unit.bytes);
            if (!sps.empty()) {
                seeds.push_back({"shape-" + std::to_string(shape),
                                 Bytes(unit.bytes.begin() + static_cast<long>(sps.front()) + 5, unit.bytes.end())});
            }
        }
    }
    return seeds;
}

std::vector<Seed> AdtsSplitSeeds() {
    std::vector<Seed> seeds;
    CAacTranscoder transcoder;
    Bytes all;
    for (int32_t count : {2048, 160, 5000}) {
        const Bytes codes = Codes(static_cast<size_t>(count));
        Bytes output(static_cast<size_t>(transcoder.RoomFor(count)));
        int32_t capacity = static_cast<int32_t>(output.size());
        const int32_t produced = transcoder.Encode(output.data(), capacity, codes.data(), count, kG711ALaw);
        all.insert(all.end(), output.begin(), output.begin() + std::max(produced, 0));
    }
    Bytes tail(2 * CAacTranscoder::kMaxAdtsFrameBytes);
    int32_t capacity = static_cast<int32_t>(tail.size());
    const int32_t drained = transcoder.Flush(tail.data(), capacity);
    all.insert(all.end(), tail.begin(), tail.begin() + std::max(drained, 0));
    seeds.push_back({"encoder-output", all});
    seeds.push_back({"one-frame", Bytes(all.begin(), all.begin() + std::min<size_t>(all.size(), 300))});
    return seeds;
}

}  // namespace

std::vector<Seed> SeedsFor(const std::string& target) {
    if (target == "record-loop") return RecordLoopSeeds();
    if (target == "nal-scan") return NalScanSeeds();
    if (target == "sps-parse") return SpsParseSeeds();
    if (target == "adts-split") return AdtsSplitSeeds();
    return {};
}

}  // namespace vardel::fuzz
