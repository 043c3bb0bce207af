// Decides where the MP4 file of each recording of a run goes: beside the recording, or into one
// output folder (for recordings on read-only media). In an output folder, recordings of the same
// name from different folders would meet; a later one gets a name of its own instead of
// replacing the earlier one's file.
#pragma once

#include <map>
#include <string>

namespace vardel {

struct OutputName {
    std::string path;
    bool renamed = false;  // the plain name was already given to another recording of this run
};

class OutputNames {
public:
    // `outputFolder` empty: beside each recording. A relative folder is taken against the working
    // directory of this moment, so a folder batch that moves it later changes nothing.
    explicit OutputNames(const std::string& outputFolder = "");

    // In the output folder: the recording's file name up to its last "." and ".mp4"; when another
    // recording of this run already has that path, "-2", "-3", ... go before ".mp4". The same
    // recording path always gets the same output path again.
    OutputName For(const std::string& recordingPath);

private:
    std::string m_folder;
    std::map<std::string, std::string> m_recordingOf;  // output path -> the recording it went to
};

}  // namespace vardel
