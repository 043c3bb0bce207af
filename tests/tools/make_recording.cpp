// make-recording: wraps an H.264 Annex-B stream and optional G.711 audio into a recording, the
// way a recorder writes one. Used for the demo sample, the benchmark and by hand.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/RecordingBuilder.h"

namespace {

// Hands back 2 for bad arguments, so a caller can print the help and end in one expression; a
// failure while building the recording gives 1 instead.
int Usage() {
    std::fputs(
        "Usage: make-recording --video FILE.h264 [--audio FILE.g711] [--fps N] [--no-frame-rate]\n"
        "                      [--codec N] [--no-audio-header] [--audio-record N] [--plain]\n"
        "                      -o OUT.264\n"
        "  --fps N            frame-rate byte of the key frames' media headers (default 25)\n"
        "  --no-frame-rate    no media header on video records\n"
        "  --codec N          audio codec word (7 mu-law, else A-law; default 0)\n"
        "  --no-audio-header  no media header on audio records\n"
        "  --audio-record N   code words per audio record (default 320)\n"
        "  --plain            only kind 11 video records, no other records, no stray bytes\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vardel::testing;
    std::string video, audio, out;
    RecordingLayout layout;
    double fps = 25;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the loop's own index on to the value, so the next round starts after it: with
        // --fps at i = 1, i becomes 2 here and the loop goes on at 3. A missing value ends the
        // process at once, since a lambda cannot return from main.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(Usage());
            return argv[++i];
        };
        if (arg == "--video")
            video = value();
        else if (arg == "--audio")
            audio = value();
        else if (arg == "-o")
            out = value();
        else if (arg == "--fps") {
            // The header byte and the rate given to BuildRecording are separate: --fps 10 sets
            // both, while --fps 0 puts 0 in the byte and leaves the rate at 25, or at what an
            // earlier --fps set.
            layout.frameRate = static_cast<uint8_t>(std::stoi(value()));
            if (*layout.frameRate != 0) fps = *layout.frameRate;
        } else if (arg == "--no-frame-rate")
            layout.frameRate.reset();
        else if (arg == "--codec")
            layout.audioCodec = static_cast<uint16_t>(std::stoi(value()));
        else if (arg == "--no-audio-header")
            layout.audioCodec.reset();
        else if (arg == "--audio-record")
            layout.audioRecordSize = std::stoi(value());
        else if (arg == "--plain") {
            layout.alternateVideoKinds = false;
            layout.otherRecords = false;
            layout.strayBytes = 0;
        } else
            return Usage();
    }
    if (video.empty() || out.empty()) return Usage();
    try {
        const auto units = SplitAccessUnits(ReadFileBytes(video));
        // Without --audio the codes are an empty vector, so video alone takes the same path.
        const auto codes = audio.empty() ? std::vector<uint8_t>{} : ReadFileBytes(audio);
        // The recording is complete in memory before the output is written, so unreadable input
        // leaves an existing output file untouched.
        WriteFileBytes(out, BuildRecording(units, codes, fps, layout));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-recording: %s\n", e.what());
        return 1;
    }
    return 0;
}
