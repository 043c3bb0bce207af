// `vardel --info` beside the conversion of the same recording: the pictures it says the MP4 file
// will hold and the frames it says will be left out, each kind on its own, against what the
// conversion said (its result line, note and warnings) and what ffprobe reads in the MP4 file.
#pragma once

#include <string>

namespace vardel::testing {

// How the programs read the recording.
enum class ReadFrom { File, Pipe };

// Describes `recording`, converts it into `folder` (which holds no MP4 file of it yet), and
// expects the two to tell the same counts; `label` names the recording in the failures. Through
// a pipe (standard input), which tells no size beforehand, a record cut short by the end of the
// file is read as far as it goes.
void ExpectInfoAgreesWithConversion(const std::string& recording, const std::string& folder, const std::string& label,
                                    ReadFrom from = ReadFrom::File);

}  // namespace vardel::testing
