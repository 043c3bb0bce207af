// Decides where the MP4 file of each recording of a run goes: beside the recording, or into one
// output folder (for recordings on read-only media). Two recordings of a run never share one
// MP4 file: a later one gets a name of its own instead of replacing the earlier one's. No MP4
// file may be a recording of the run: writing it would destroy what is still to be read.
#pragma once

#include <string>
#include <vector>

#include "plan/FileIdentity.h"

namespace vardel {

struct OutputName {
    std::string path;
    bool renamed = false;      // the plain name was already given to another recording of this run
    bool isRecording = false;  // the plain name is a recording of this run: nothing may be written
};

class OutputNames {
public:
    // `outputFolder` empty: beside each recording. A relative folder is taken against the working
    // directory of this moment, so a folder batch that moves it later changes nothing.
    // `recordings`: every recording of the run, also those after the one being named.
    explicit OutputNames(const std::string& outputFolder = "", const std::vector<std::string>& recordings = {});

    // The recording's file name up to its last "." and ".mp4", beside it or in the output folder.
    // When another recording of this run already has that file, "-2", "-3", ... go before ".mp4",
    // skipping names that are recordings of the run. The same recording (by any path) gets the
    // same MP4 file again.
    [[nodiscard]] OutputName For(const std::string& recordingPath);

private:
    std::string m_folder;
    FileIdentifier m_files;
    FileMap<bool> m_recordings;
    FileMap<FileIdentity> m_recordingOf;  // MP4 file given -> the recording it was given to
};

}  // namespace vardel
