// encode-aac: runs G.711 code words through the AAC encoder stage with the settings given on the
// command line, for measuring settings against each other (bench/aac-settings.sh); and compares a
// decoded sound with its source.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "audio/CAacTranscoder.h"
#include "audio/G711.h"
#include "support/AacStage.h"
#include "support/AnnexB.h"
#include "support/AudioOracle.h"

namespace {

// Returns the status for wrong usage, 2, so that callers can pass it straight on; a failed
// encoding ends with 1.
int Usage() {
    std::fputs(
        "Usage: encode-aac [--bit-rate N] [--quality LAMBDA] [--cutoff HZ] [--option NAME=VALUE]...\n"
        "                  --law alaw|mulaw IN.g711 OUT.aac\n"
        "       encode-aac --snr REFERENCE.s16 DECODED.s16 SKIP\n"
        "  Encodes IN in records of 320 code words and drains the encoder; prints the priming\n"
        "  samples and the bytes written. --snr prints the signal-to-noise ratio in dB of DECODED,\n"
        "  its first SKIP samples left out, against REFERENCE (16-bit little-endian PCM).\n",
        stderr);
    return 2;
}

// Joins bytes low one first: 0x00 0x80 gives 32768, which the cast turns into -32768. An odd last
// byte is left out.
std::vector<int16_t> ReadPcm(const std::string& path) {
    const std::vector<uint8_t> bytes = vardel::testing::ReadFileBytes(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

int CompareSound(const std::string& reference, const std::string& decoded, const std::string& skip) {
    std::vector<int16_t> sound = ReadPcm(decoded);
    // The skip is capped at the length of the sound, as erasing past the end would be undefined:
    // 1024 of 9024 samples leaves 8000, and 1024 of 500 leaves none.
    const auto skipped = std::min(sound.size(), static_cast<size_t>(std::stoul(skip)));
    sound.erase(sound.begin(), sound.begin() + static_cast<long>(skipped));
    std::printf("%.2f\n", vardel::testing::SnrDb(ReadPcm(reference), sound));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vardel;
    // Comparing is recognized only with exactly three arguments after it; otherwise "--snr"
    // reaches the loop below and is refused as an unknown option.
    if (argc == 5 && std::string(argv[1]) == "--snr") return CompareSound(argv[2], argv[3], argv[4]);
    AacEncoderSettings settings;
    int32_t law = 0;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves `i` past it, so the loop does not see it again.
        // It is taken even when it begins with a dash; when none is left, the program ends with
        // the usage text.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(Usage());
            return argv[++i];
        };
        if (arg == "--bit-rate")
            settings.bitRate = std::stoll(value());
        else if (arg == "--quality")
            settings.constantQuality = std::stoi(value());
        else if (arg == "--cutoff")
            settings.cutoffHertz = std::stoi(value());
        else if (arg == "--option") {
            const std::string option = value();
            // The first equals sign divides: "a=b=c" gives the name "a" and the value "b=c".
            const size_t equals = option.find('=');
            if (equals == std::string::npos) return Usage();
            settings.options.emplace_back(option.substr(0, equals), option.substr(equals + 1));
        } else if (arg == "--law") {
            const std::string name = value();
            // An unknown name gives 0, the same as no --law, and is refused after the loop.
            law = name == "alaw" ? kG711ALaw : name == "mulaw" ? kG711MuLaw : 0;
        } else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else
            paths.push_back(arg);
    }
    // Checked only after all arguments are read, so options and paths may come in any order.
    if (law == 0 || paths.size() != 2) return Usage();
    try {
        const std::vector<uint8_t> codes = testing::ReadFileBytes(paths[0]);
        CAacTranscoder transcoder(settings);
        if (!transcoder.IsOpen()) {
            std::fprintf(stderr, "encode-aac: %s\n", transcoder.Failure().Message().c_str());
            return 1;
        }
        const std::vector<uint8_t> stream = testing::EncodeWholeSound(transcoder, codes, 320, law);
        // Checked before writing, so a failed encoding leaves OUT as it was.
        if (!transcoder.Failure().Ok()) {
            std::fprintf(stderr, "encode-aac: %s\n", transcoder.Failure().Message().c_str());
            return 1;
        }
        testing::WriteFileBytes(paths[1], stream);
        std::printf("%d %zu\n", transcoder.PrimingSamples(), stream.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encode-aac: %s\n", e.what());
        return 1;
    }
    return 0;
}
