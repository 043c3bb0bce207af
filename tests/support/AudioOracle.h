// Audio checks against independent tools: ffmpeg makes and decodes G.711, decodes the AAC we
// write, and ffprobe reports the edit list it parsed. Plus the arithmetic that compares sounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vardel::testing {

enum class G711Law { ALaw, MuLaw };

// ffmpeg's G.711 encoder: one code word per 8 kHz sample.
std::vector<uint8_t> EncodeG711(const std::vector<int16_t>& pcm, G711Law law);
// ffmpeg's G.711 decoder: what the code words stand for.
std::vector<int16_t> DecodeG711(const std::vector<uint8_t>& codes, G711Law law);

// The first audio stream of a media file, decoded by ffmpeg to 8 kHz mono 16-bit PCM.
std::vector<int16_t> DecodeAudio(const std::string& mediaPath);

// Speech with a tone before and after it, so that a lost start or end shows as a large error.
std::vector<int16_t> SpeechBetweenTones(const std::string& words);

struct G711Sound {
    std::vector<uint8_t> codes;     // ffmpeg's G.711 encoding of the sound
    std::vector<int16_t> expanded;  // what the code words stand for (ffmpeg's decoder)
};

// The sentence the audio tests speak: one text, so that they all share one cached fixture.
inline constexpr const char* kSpeechWords = "Seven, north gate. The van left at fourteen twenty.";

// SpeechBetweenTones(words) in G.711, made once per process and law.
const G711Sound& SpeechAsG711(const std::string& words, G711Law law);

// Signal-to-noise ratio of `decoded` against `reference` over the samples [begin, end) of the
// reference; missing decoded samples count as silence.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t begin = 0,
             size_t end = SIZE_MAX);

// The shift (within +-maxLag) at which `decoded` best matches `reference`: positive when the
// decoded sound comes late.
int BestLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int maxLag);

struct EditListEntry {
    int64_t segmentDuration = 0;  // in the movie time scale
    int64_t mediaTime = 0;        // in the track's time scale
};

struct MovieEdits {
    int64_t movieTimeScale = 0;
    std::vector<EditListEntry> entries;  // of all tracks, in file order
};

// The movie time scale and the edit list entries as ffprobe's MP4 reader parsed them.
MovieEdits ProbeEdits(const std::string& mediaPath);

// Splits an ADTS stream into its raw AAC frames (headers removed); nullopt when the bytes are
// not a clean sequence of ADTS frames.
std::optional<std::vector<std::vector<uint8_t>>> SplitAdts(const std::vector<uint8_t>& stream);

}  // namespace vardel::testing
