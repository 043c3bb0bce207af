// make-thumbnails: the dialog's thumbnails of recordings, decoded as the dialog decodes them
// (several at once, each on its own thread), told one line a recording and written as PPM
// images. Used by the thumbnail tests that need a process of their own (peak memory, a missing
// libavcodec), by the benchmark and by hand.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "preview/RecordingThumbnail.h"
#include "support/AnnexB.h"

namespace {

int Usage() {
    std::fputs(
        "Usage: make-thumbnails [--box WxH] [--threads N] [--out DIR] RECORDING...\n"
        "  --box WxH     the box the thumbnails fit into (default 160x120)\n"
        "  --threads N   thumbnails decoded at once (default 1)\n"
        "  --out DIR     write each as DIR/NAME.ppm (NAME the recording's file name)\n"
        "Prints, a recording a line in the order given: PATH: decoded WxH, or the outcome and why.\n",
        stderr);
    return 2;
}

// There is no default case, so a compiler that checks enum switches can point here when an outcome
// is added.
const char* OutcomeName(vardel::ThumbnailOutcome outcome) {
    switch (outcome) {
        case vardel::ThumbnailOutcome::Decoded:
            return "decoded";
        case vardel::ThumbnailOutcome::NoDecoder:
            return "no-decoder";
        case vardel::ThumbnailOutcome::NoPicture:
            return "no-picture";
        case vardel::ThumbnailOutcome::Unreadable:
            return "unreadable";
        case vardel::ThumbnailOutcome::Stopped:
            return "stopped";
    }
    return "?";
}

// For 160x90 the head is the 14 bytes of "P6", "160 90" and "255" with their line ends, and 43200
// sample bytes follow. The samples are copied as they stand, so rgb must hold three bytes a pixel
// with no padding between rows.
void WritePpm(const std::string& path, const vardel::Thumbnail& thumbnail) {
    const std::string head =
        "P6\n" + std::to_string(thumbnail.width) + " " + std::to_string(thumbnail.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), thumbnail.rgb.begin(), thumbnail.rgb.end());
    vardel::testing::WriteFileBytes(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    int boxWidth = 160;
    int boxHeight = 120;
    int threads = 1;
    std::string out;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(Usage());
            return argv[++i];
        };
        if (arg == "--box") {
            const std::string box = value();
            // Both numbers must be read: "160" alone gives 1 and ends in the usage text.
            if (std::sscanf(box.c_str(), "%dx%d", &boxWidth, &boxHeight) != 2) return Usage();
        } else if (arg == "--threads") {
            // atoi gives 0 for text that is no number; at least one worker is needed, or no
            // thumbnail would be decoded.
            threads = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--out") {
            out = value();
        } else if (!arg.empty() && arg[0] == '-') {
            // A recording whose name starts with a dash has to be given with a folder, as in
            // ./-name.
            return Usage();
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) return Usage();

    // Sized before the workers start and never resized, so each can write its own element without
    // a lock.
    std::vector<vardel::Thumbnail> thumbnails(paths.size());
    std::atomic<size_t> next{0};
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // The atomic step hands each index to one worker only. With 3 paths and 2 threads, 0,
            // 1 and 2 are decoded, then the workers draw 3 and 4 and end.
            for (size_t i; (i = next++) < paths.size();) {
                thumbnails[i] = vardel::DecodeThumbnail(vardel::PlannedRecording{paths[i]}, boxWidth, boxHeight);
            }
        });
    }
    // Destroying a jthread joins it, so all thumbnails are finished before they are read below.
    // The stop request it also makes has no effect, as the lambda takes no stop token.
    workers.clear();
    for (size_t i = 0; i < paths.size(); ++i) {
        const vardel::Thumbnail& thumbnail = thumbnails[i];
        std::printf("%s: %s", paths[i].c_str(), OutcomeName(thumbnail.outcome));
        if (thumbnail.outcome == vardel::ThumbnailOutcome::Decoded) {
            std::printf(" %dx%d", thumbnail.width, thumbnail.height);
            // The recording's extension stays in the name: a/ch01.264 becomes DIR/ch01.264.ppm.
            if (!out.empty())
                WritePpm(out + "/" + std::filesystem::path(paths[i]).filename().string() + ".ppm", thumbnail);
        }
        if (!thumbnail.reason.empty()) std::printf(" (%s)", thumbnail.reason.c_str());
        std::printf("\n");
    }
    // Outcomes other than decoded are told only in the printed lines; the exit status stays 0.
    return 0;
}
