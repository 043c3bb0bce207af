// What a recording hands on to the one after it in a run: the audio codec word of its first audio
// record with a media header, which decides the G.711 law of every later recording whose sound
// carries no word of its own. Found ahead of the recording's conversion, by a look at the head of
// each record only, so that the recordings after it can be converted at the same time and still
// be expanded as they would be one after the other.
#pragma once

#include <cstdint>
#include <stop_token>

#include "plan/ConversionPlan.h"
#include "record/RecordingReader.h"

namespace vardel {

struct HandedOnCodec {
    enum class Kind {
        Own,       // the recording sets `word`
        PassedOn,  // the recording hands on what it was given: no audio media header is reached
        Unknown,   // a pipe or a device, which only its conversion can read
    };
    Kind kind = Kind::PassedOn;
    int16_t word = 0;  // for Own, as the converter keeps it
};

// Reads the records of `recording` as its conversion would, up to the first audio record that
// carries a media header, passing over every other payload unread and finding records again
// after damage as the conversion does. Everything that ends a conversion's records before one
// (the end of the file, a last record cut short, a read error) or keeps the recording from being read
// at all (the plan refused it, it cannot be opened, a folder batch takes regular files only)
// means PassedOn. A path that is no regular file is Unknown and never opened: a look at a named
// pipe would take bytes from its writer, or let it run into a closed end. A stop requested on the
// way gives Unknown.
[[nodiscard]] HandedOnCodec ScanHandedOnCodec(const PlannedRecording& recording, std::stop_token stop = {});
// The same look through a recording already opened by `reader`, from its start, whatever kind of
// file it is: for a pipe, the bytes up to that record are taken from its writer.
[[nodiscard]] HandedOnCodec ScanHandedOnCodec(RecordingReader& reader, std::stop_token stop = {});

}  // namespace vardel
