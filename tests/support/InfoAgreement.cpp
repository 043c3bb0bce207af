#include "support/InfoAgreement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;

// What a recording's video became, or would become.
struct VideoCounts {
    uint64_t pictures = 0;
    uint64_t beforeSps = 0;
    uint64_t withoutNalUnit = 0;
    uint64_t spsRefused = 0;
    bool converted = false;
};

// The number after `pattern`'s one group in `text`, or 0 when it is not there.
uint64_t Count(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::stoull(match[1]) : 0;
}

// vardel with `args` on `recording`, named last or given on standard input.
CommandResult VardelOn(std::vector<std::string> args, const std::string& recording, ReadFrom from) {
    if (from == ReadFrom::File) {
        args.push_back(recording);
        return Vardel(args);
    }
    args.push_back("/dev/stdin");
    // The shell's arguments: the recording, the program, then the program's own.
    std::vector<std::string> command = {"sh", "-c",      "r=$1; p=$2; shift 2; cat \"$r\" | exec \"$p\" \"$@\"",
                                        "sh", recording, BuiltProgram("vardel")};
    command.insert(command.end(), args.begin(), args.end());
    return Run(command);
}

VideoCounts FromInfo(const std::string& recording, const std::string& label, ReadFrom from) {
    const CommandResult info = VardelOn({"--info", "--json"}, recording, from);
    EXPECT_TRUE(info.exitStatus == 0 || info.exitStatus == 1) << label << ": " << info.err;
    VideoCounts counts;
    counts.pictures = Count(info.out, R"("video": \{"pictures": (\d+))");
    counts.beforeSps = Count(info.out, R"("frames_before_sps": (\d+))");
    counts.withoutNalUnit = Count(info.out, R"("frames_without_nal_unit": (\d+))");
    counts.spsRefused = Count(info.out, R"("sps_refused": (\d+))");
    // It fails for a recording it finds nothing to convert in, as the conversion does.
    counts.converted = info.exitStatus == 0 && info.out.find(R"("convertible": true)") != std::string::npos;
    return counts;
}

// ffprobe's count of the packets of the MP4 file's video stream.
uint64_t VideoPackets(const std::string& mp4, const std::string& label) {
    const CommandResult probe = Run({"ffprobe", "-v", "error", "-select_streams", "v", "-count_packets",
                                     "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", mp4});
    EXPECT_EQ(probe.exitStatus, 0) << label << ": " << probe.err;
    return probe.out.empty() ? 0 : std::stoull(probe.out);
}

VideoCounts FromConversion(const std::string& recording, const std::string& folder, const std::string& label,
                           ReadFrom from) {
    const CommandResult run = VardelOn({"-o", folder}, recording, from);
    const std::string name = from == ReadFrom::File ? fs::path(recording).stem().string() : "stdin";
    const std::string mp4 = (fs::path(folder) / name).string() + ".mp4";
    VideoCounts counts;
    counts.converted = run.exitStatus == 0;
    EXPECT_EQ(fs::exists(mp4), counts.converted) << label << ": " << run.err;
    if (counts.converted) {
        counts.pictures = VideoPackets(mp4, label);
        // The result line says as many as ffprobe reads.
        EXPECT_EQ(Count(run.err, R"(\.mp4: (\d+) video frames?)"), counts.pictures) << label << ": " << run.err;
    }
    counts.beforeSps = Count(run.err, R"(note: (\d+) frames? before the first key frame)") +
                       Count(run.err, R"(no key frame with its picture settings in its (\d+) video frames?)");
    counts.withoutNalUnit = Count(run.err, R"((\d+) video frames? held no H\.264 data)");
    counts.spsRefused = Count(run.err, R"((\d+) damaged sets? of picture settings (was|were) not used)");
    fs::remove(mp4);
    return counts;
}

}  // namespace

void ExpectInfoAgreesWithConversion(const std::string& recording, const std::string& folder, const std::string& label,
                                    ReadFrom from) {
    const VideoCounts told = FromInfo(recording, label, from);
    const VideoCounts done = FromConversion(recording, folder, label, from);
    EXPECT_EQ(told.converted, done.converted) << label;
    EXPECT_EQ(told.pictures, done.pictures) << label << ": pictures";
    EXPECT_EQ(told.beforeSps, done.beforeSps) << label << ": frames before the first SPS";
    EXPECT_EQ(told.withoutNalUnit, done.withoutNalUnit) << label << ": frames without a NAL unit";
    EXPECT_EQ(told.spsRefused, done.spsRefused) << label << ": damaged SPS";
}

}  // namespace vardel::testing
