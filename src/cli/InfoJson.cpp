/*
 * Builds the JSON text of recording summaries by joining strings. InfoJsonDocument has
 * RecordingJson make one object per summary, which nests the video, audio and damage objects, all
 * put together through Object. Object inserts string values as they stand, so text from a summary
 * must first go through JsonString, which quotes, escapes and repairs it. OrNull writes null where
 * a value does not apply, so the keys are the same for every recording.
 */
#include "cli/InfoJson.h"

#include <cstdio>

#include "frontend/RecordingWords.h"

namespace vardel {
namespace {

// The length of the UTF-8 character that starts at `at`, or 0 when the bytes there are none.
size_t Utf8Length(const std::string& text, size_t at) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and miss the ranges
    // below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t low = 0;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF only continue a character,
    // so they end in the 0 below. `low` is the smallest code point that needs the chosen length.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, low = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, low = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, low = 0x10000;
    else
        return 0;
    // Must come before the loop, which would otherwise read past the text when its last character
    // is cut off.
    if (at + length > text.size()) return 0;
    // Keeps the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. The
    // bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8 either.
    if (code < low || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

// Six significant digits without trailing zeros: 25 gives "25" and 30000/1001 gives "29.97".
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Seconds to the millisecond, enough for any length and exact for whole frame counts at the usual rates.
std::string Seconds(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// m_text holds the opening brace and the members so far, but no closing brace. Empty means no
// member yet, which is how Add picks "{" or ", ".
class Object {
public:
    Object& Add(const char* key, const std::string& json) {
        m_text += (m_text.empty() ? "{" : ", ") + JsonString(key) + ": " + json;
        return *this;
    }
    Object& Add(const char* key, uint64_t value) { return Add(key, std::to_string(value)); }
    std::string Text() const { return m_text.empty() ? "{}" : m_text + "}"; }

private:
    std::string m_text;
};

template <typename Item, typename Format>
std::string Array(const std::vector<Item>& items, Format format) {
    std::string text;
    for (const Item& item : items) text += (text.empty() ? "[" : ", ") + format(item);
    return text.empty() ? "[]" : text + "]";
}

// Both arguments are evaluated before the call, so callers format `json` even when it is then
// dropped: the functions that make it also run for a recording without a track or a failure.
std::string OrNull(bool present, const std::string& json) { return present ? json : "null"; }

std::string VideoJson(const VideoSurveyResult& video) {
    const bool track = video.hasTrack;
    const auto shape = [](const PictureShape& s) {
        const std::string aspect = PixelAspectText(s);
        return Object()
            .Add("width", static_cast<uint64_t>(s.width))
            .Add("height", static_cast<uint64_t>(s.height))
            .Add("pixel_aspect", OrNull(!aspect.empty(), JsonString(aspect)))
            .Text();
    };
    return Object()
        .Add("pictures", video.pictures)
        .Add("seconds", Seconds(video.Seconds()))
        .Add("frame_rate", OrNull(track, Number(FramesPerSecond(video.timing.timing))))
        .Add("frame_rate_fraction", OrNull(track, JsonString(FrameRateFraction(video.timing.timing))))
        .Add("frame_rate_source", OrNull(track, JsonString(FrameRateSourceKey(video.timing.source))))
        .Add("shapes", Array(video.shapes, shape))
        .Add("profile", OrNull(track, JsonString(ProfileName(video.profileIdc, video.constraintFlags))))
        .Add("profile_idc", OrNull(track, std::to_string(video.profileIdc)))
        .Add("level", OrNull(track, JsonString(LevelName(video.levelIdc, video.profileIdc, video.constraintFlags))))
        .Add("level_idc", OrNull(track, std::to_string(video.levelIdc)))
        .Add("interlaced", Bool(video.interlaced))
        .Add("field_pictures", Bool(video.fieldPictures))
        .Add("b_frames", Bool(video.bSlices))
        .Add("frames_before_sps", video.framesBeforeSps)
        .Add("frames_without_nal_unit", video.framesWithoutNalUnit)
        .Add("sps_refused", video.spsRefused)
        .Text();
}

std::string AudioJson(const AudioSummary& audio) {
    return Object()
        .Add("samples", audio.samples)
        .Add("seconds", Seconds(audio.Seconds()))
        .Add("law", JsonString(AudioLawKey(audio.law)))
        .Add("law_source", JsonString(AudioLawSourceKey(audio.lawSource)))
        .Text();
}

std::string DamageJson(const DamageSummary& damage) {
    return Object()
        .Add("begin", damage.region.begin)
        .Add("end", damage.region.end)
        .Add("to_end", Bool(damage.region.reachesEnd))
        .Add("video_frames_lost", damage.lost.videoFrames)
        .Add("audio_records_lost", damage.lost.audioRecords)
        .Text();
}

std::string RecordingJson(const RecordingSummary& s) {
    const bool read = s.Readable();
    // Together with the test for Stopped below, this leaves an offset only for Cut and ReadError;
    // a complete recording has null there.
    const bool ended = s.end != RecordsEnd::Complete;
    return Object()
        .Add("path", JsonString(s.path))
        .Add("size", s.size)
        .Add("error", OrNull(!read, JsonString(s.failure.Message())))
        .Add("convertible", Bool(s.Convertible()))
        .Add("nothing_to_convert", OrNull(!s.nothingToConvert.Ok(), JsonString(s.nothingToConvert.Message())))
        .Add("records",
             Object().Add("video", s.videoRecords).Add("audio", s.audioRecords).Add("other", s.otherRecords).Text())
        .Add("video", OrNull(read && s.videoRecords > 0, VideoJson(s.video)))
        .Add("audio", OrNull(read && s.audioRecords > 0, AudioJson(s.audio)))
        .Add("damage", Array(s.damage, DamageJson))
        .Add("end", OrNull(read, JsonString(RecordsEndKey(s.end))))
        .Add("end_offset", OrNull(read && ended && s.end != RecordsEnd::Stopped, std::to_string(s.endOffset)))
        .Add("end_error", OrNull(!s.readFailure.Ok(), JsonString(s.readFailure.Message())))
        .Text();
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8Length(text, at);
        // Skips one byte, not the length the lead byte promised, so good text after it survives:
        // C3 41 becomes U+FFFD and then "A".
        if (length == 0) {
            json += "\xEF\xBF\xBD";  // U+FFFD
            ++at;
            continue;
        }
        // The first byte is enough to decide: the characters escaped here are single bytes, and
        // longer ones start at 0xC2 or above.
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json.append(text, at, length);
        }
        at += length;
    }
    return json + "\"";
}

std::string InfoJsonDocument(const std::vector<RecordingSummary>& summaries) {
    std::string json = "{\"recordings\": [";
    for (size_t i = 0; i < summaries.size(); ++i) json += (i == 0 ? "\n  " : ",\n  ") + RecordingJson(summaries[i]);
    // An empty list closes on the same line, as {"recordings": []}.
    return json + (summaries.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace vardel
