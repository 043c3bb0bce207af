/*
 * Makes reference sounds and takes measurements from media files by running ffmpeg and ffprobe as
 * child processes, then compares sounds sample by sample. Bytes pass to and from ffmpeg through
 * files in a temporary directory, as headerless 8 kHz mono data, so each command has to state
 * format, rate and channels itself. SpeechAsG711 chains the steps: tones and speech are encoded,
 * the codes are decoded again, and both results are cached. SnrDb and BestLag work on plain sample
 * vectors, and SplitAdts on bytes alone.
 */
#include "support/AudioOracle.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <regex>
#include <stdexcept>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

const char* FormatName(G711Law law) { return law == G711Law::ALaw ? "alaw" : "mulaw"; }

// Takes only the arguments that differ between calls. With the log level at error, r.err holds
// little but the reason for a failure, which goes into the exception; -y keeps ffmpeg from asking
// before it overwrites a file.
std::string RunFfmpeg(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
    const CommandResult r = Run(argv);
    if (r.exitStatus != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
    return r.out;
}

std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes) {
    // An odd last byte is dropped. Samples are little-endian: 00 80 gives 0x8000, which is -32768.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

std::vector<uint8_t> ToBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i]);
        // The cast to uint16_t makes the shift work on the bit pattern: -2 is 0xFFFE and is stored
        // as FE FF.
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    return bytes;
}

std::vector<int16_t> Tone(double hertz, double seconds, double amplitude) {
    std::vector<int16_t> tone(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < tone.size(); ++i) {
        // An amplitude of 1 is full scale, so 0.3 peaks at about 9830; values above 1 would not
        // fit the int16_t.
        tone[i] = static_cast<int16_t>(amplitude * 32767 *
                                       std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 8000));
    }
    return tone;
}

}  // namespace

std::vector<uint8_t> EncodeG711(const std::vector<int16_t>& pcm, G711Law law) {
    TempDir dir;
    WriteFileBytes(dir / "in.s16", ToBytes(pcm));
    // Options before -i describe the input. Raw PCM has no header from which ffmpeg could read the
    // rate or the channel count.
    RunFfmpeg(
        {"-f", "s16le", "-ar", "8000", "-ac", "1", "-i", dir / "in.s16", "-f", FormatName(law), dir / "out.g711"});
    return ReadFileBytes(dir / "out.g711");
}

std::vector<int16_t> DecodeG711(const std::vector<uint8_t>& codes, G711Law law) {
    TempDir dir;
    WriteFileBytes(dir / "in.g711", codes);
    RunFfmpeg(
        {"-f", FormatName(law), "-ar", "8000", "-ac", "1", "-i", dir / "in.g711", "-f", "s16le", dir / "out.s16"});
    return ToSamples(ReadFileBytes(dir / "out.s16"));
}

std::vector<int16_t> DecodeAudio(const std::string& mediaPath) {
    TempDir dir;
    // Here the rate and channel options follow -i, so they make ffmpeg resample and mix down. A
    // file without an audio stream matches no -map, which makes ffmpeg fail and this call throw.
    RunFfmpeg({"-i", mediaPath, "-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "s16le", dir / "out.s16"});
    return ToSamples(ReadFileBytes(dir / "out.s16"));
}

std::vector<int16_t> SpeechBetweenTones(const std::string& words) {
    std::vector<int16_t> signal = Tone(440, 0.25, 0.3);
    const std::vector<int16_t> speech = SpeechPcm(words);
    signal.insert(signal.end(), speech.begin(), speech.end());
    const std::vector<int16_t> tail = Tone(660, 0.3, 0.3);
    signal.insert(signal.end(), tail.begin(), tail.end());
    return signal;
}

const G711Sound& SpeechAsG711(const std::string& words, G711Law law) {
    // Callers keep references into this map; std::map never moves its elements, so later
    // insertions leave them valid.
    static std::map<std::pair<std::string, G711Law>, G711Sound> made;
    const auto key = std::make_pair(words, law);
    auto it = made.find(key);
    if (it == made.end()) {
        // Cached in the build tree too: every test case runs in a process of its own.
        const std::string name = "speech-" + std::to_string(std::hash<std::string>{}(words)) + "." + FormatName(law);
        // The name depends on the words and the law only. A change to the tones or to the ffmpeg
        // arguments leaves it as it was.
        const std::string codes = CachedFixture(
            name, [&](const std::string& out) { WriteFileBytes(out, EncodeG711(SpeechBetweenTones(words), law)); });
        const std::string expanded = CachedFixture(name + ".s16", [&](const std::string& out) {
            WriteFileBytes(out, ToBytes(DecodeG711(ReadFileBytes(codes), law)));
        });
        G711Sound sound;
        sound.codes = ReadFileBytes(codes);
        sound.expanded = ToSamples(ReadFileBytes(expanded));
        it = made.emplace(key, std::move(sound)).first;
    }
    return it->second;
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t begin, size_t end) {
    end = std::min(end, reference.size());
    double signal = 0;
    double noise = 0;
    for (size_t i = begin; i < end; ++i) {
        const double x = reference[i];
        const double y = i < decoded.size() ? decoded[i] : 0.0;
        signal += x * x;
        noise += (x - y) * (x - y);
    }
    // A finite value in place of an infinite ratio; an empty range gets it too. Otherwise, a
    // reference sample of 100 decoded as 90 gives 10000 / 100, or 20 dB, and a sound missing
    // altogether gives 0 dB.
    if (noise == 0) return 200;
    return 10 * std::log10(signal / noise);
}

int BestLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int maxLag) {
    int best = 0;
    double bestScore = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double score = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            // Signed, since i + lag falls below 0 for negative lags. A click at reference sample
            // 10 that appears at decoded sample 13 scores highest at lag 3.
            const auto j = static_cast<int64_t>(i) + lag;
            if (j < 0 || j >= static_cast<int64_t>(decoded.size())) continue;
            score += static_cast<double>(reference[i]) * decoded[static_cast<size_t>(j)];
        }
        // On a tie the earlier lag stays, so silent or empty input returns -maxLag.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

MovieEdits ProbeEdits(const std::string& mediaPath) {
    const CommandResult r = Run({"ffprobe", "-v", "trace", "-i", mediaPath});
    if (r.exitStatus != 0) throw std::runtime_error("ffprobe cannot read " + mediaPath);
    MovieEdits edits;
    // Both patterns follow the wording of ffprobe's trace log. If nothing matches, the time scale
    // stays 0 and the list empty; nothing is thrown.
    static const std::regex timeScale(R"(\] time scale = (\d+))");
    // The sign is allowed for because an empty edit has a media time of -1.
    static const std::regex entry(R"(\] duration=(-?\d+) time=(-?\d+) rate=)");
    std::smatch m;
    for (auto it = r.err.cbegin(); std::regex_search(it, r.err.cend(), m, timeScale);) {
        if (edits.movieTimeScale == 0) edits.movieTimeScale = std::stoll(m[1]);  // the mvhd's
        it = m[0].second;
    }
    for (auto it = r.err.cbegin(); std::regex_search(it, r.err.cend(), m, entry); it = m[0].second) {
        edits.entries.push_back({std::stoll(m[1]), std::stoll(m[2])});
    }
    return edits;
}

std::optional<std::vector<std::vector<uint8_t>>> SplitAdts(const std::vector<uint8_t>& stream) {
    std::vector<std::vector<uint8_t>> frames;
    size_t at = 0;
    while (at < stream.size()) {
        // The size test comes first, so that the header reads below stay inside the stream. Mask
        // 0xF6 checks the rest of the sync word and the layer bits, and lets the MPEG version and
        // CRC bits vary.
        if (stream.size() - at < 7 || stream[at] != 0xFF || (stream[at + 1] & 0xF6) != 0xF0) return std::nullopt;
        const bool crc = (stream[at + 1] & 1) == 0;
        // Header bytes 40 01 7F at positions 3 to 5 give 0 | 8 | 3 = 11: a 7-byte header and 4
        // bytes of payload.
        const size_t length = (stream[at + 3] & 3u) << 11 | stream[at + 4] << 3 | stream[at + 5] >> 5;
        const size_t header = crc ? 9 : 7;
        // A length of at least one header also guarantees that the loop moves on.
        if (length < header || length > stream.size() - at) return std::nullopt;
        frames.emplace_back(stream.begin() + static_cast<long>(at + header),
                            stream.begin() + static_cast<long>(at + length));
        at += length;
    }
    return frames;
}

}  // namespace vardel::testing
