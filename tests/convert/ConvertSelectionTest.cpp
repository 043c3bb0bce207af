// The selection the front ends hand over: one file, or the batch over the recordings directly
// inside a folder, with its callbacks, the working directory it leaves alone, the audio codec
// word carried from recording to recording, and stopping it from outside.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <stop_token>

#include "convert/CRecordingConverter.h"
#include "support/AnnexB.h"
#include "support/RecordingFiles.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::Tree;
using testing::WriteFileBytes;
using testing::WriteRecording;

// Writes small recordings into a temporary folder, runs the converter over them and checks three
// things against each other: the returned summary, what the callbacks heard and the files left on
// disk. Converter() builds the object under test and wires its callbacks to the fixture's vectors,
// which a test reads once ConvertSelection has returned. Two hooks, onBytesDone and onFinished,
// let a test act in the middle of a run, which is how the stop tests ask for a stop at a known
// moment. The working directory belongs to the whole process, so it is saved before each test and
// restored after it.
class ConvertSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { m_start = fs::current_path(); }
    // Tests move the working directory to give relative paths a meaning; the next test must not
    // start there.
    void TearDown() override { fs::current_path(m_start); }

    // A converter whose callbacks write what they hear into `events` and the codec word after
    // each recording into `codecs`.
    CRecordingConverter& Converter(ConversionSettings settings = {}) {
        // The callbacks capture this and write into the fixture's members, so the converter must
        // not outlive the fixture. Owning it in m_converter ensures that.
        ConversionCallbacks callbacks;
        callbacks.batchPlanned = [this](uint32_t count, uint64_t bytes) {
            events.push_back("planned " + std::to_string(count) + " " + std::to_string(bytes));
        };
        callbacks.recordingStarted = [this](uint32_t, const std::string& path, uint64_t) {
            events.push_back("started " + path);
        };
        callbacks.bytesDone = [this](uint32_t, uint64_t bytes) {
            // The hook is looked up when the report comes, so a test may set it before or after
            // calling Converter(). Calling an empty std::function would throw, hence the check.
            if (onBytesDone) onBytesDone(bytes);
        };
        callbacks.recordingFinished = [this](const RecordingResult& result) {
            results.push_back(result);
            // Read through the member during the run, so the value is the word as it stands right
            // after this recording, before a later one can change it.
            codecs.push_back(m_converter->AudioCodec());
            if (onFinished) onFinished(result);
        };
        // A second call destroys the converter of the first, so a reference kept from an earlier
        // call dangles and the codec word it carried is gone. The vectors are not cleared: a test
        // that calls this twice sees the results of both runs unless it empties them.
        m_converter = std::make_unique<CRecordingConverter>(std::move(settings), std::move(callbacks));
        return *m_converter;
    }

    // Gives the input paths in the order the finish callbacks came, which is what the tests on
    // name order compare.
    std::vector<std::string> FinishedPaths() const {
        std::vector<std::string> paths;
        for (const RecordingResult& result : results) paths.push_back(result.inputPath);
        return paths;
    }

    // TearDown has already moved the working directory out of this folder when the member is
    // destroyed.
    TempDir dir;
    std::vector<std::string> events;
    std::vector<RecordingResult> results;
    // Filled in the same callback as results, so codecs[i] is the word after the recording of
    // results[i].
    std::vector<int16_t> codecs;
    std::function<void(uint64_t)> onBytesDone;
    std::function<void(const RecordingResult&)> onFinished;

private:
    fs::path m_start;
    // Declared last and therefore destroyed first, while the vectors and hooks its callbacks use
    // still exist.
    std::unique_ptr<CRecordingConverter> m_converter;
};

TEST_F(ConvertSelectionTest, FolderBatchConvertsTheRecordingsDirectlyInsideInNameOrder) {
    const fs::path folder = dir.Path() / "rec";
    // A folder whose own name ends like a recording's: it must neither be converted itself nor
    // have the recording inside it picked up.
    fs::create_directories(folder / "x.264");
    const fs::path workingDirectory = fs::current_path();
    // The sizes differ so that the packet count of an MP4 file tells which recording it came from:
    // 12 packets can only be a.264. They are also written out of name order.
    WriteRecording((folder / "b.264").string(), 10);
    WriteRecording((folder / "a.264").string(), 12);
    // A leading dot does not hide a recording from the batch. The dot sorts before the letters, so
    // this one comes first, and only the last extension is replaced, giving .c.mp4.
    WriteRecording((folder / ".c.264").string(), 14);
    WriteRecording((folder / "x.264" / "d.264").string(), 5);
    WriteFileBytes((folder / "notes.txt").string(), {'h', 'i'});

    const SelectionSummary summary = Converter().ConvertSelection(SelectionMode::Folder, "", folder.string());

    EXPECT_EQ(summary.converted, 3u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_TRUE(summary.failure.Ok()) << summary.failure.Message();
    EXPECT_EQ(FinishedPaths(), (std::vector<std::string>{(folder / ".c.264").string(), (folder / "a.264").string(),
                                                         (folder / "b.264").string()}));
    // Comparing the whole tree also shows that no temporary file stayed behind and that nothing
    // was written into x.264.
    EXPECT_EQ(Tree(folder), (std::set<std::string>{".c.264", ".c.mp4", "a.264", "a.mp4", "b.264", "b.mp4", "notes.txt",
                                                   "x.264", "x.264/d.264"}));
    EXPECT_EQ(testing::ProbeStream((folder / "a.mp4").string(), 0).packets.size(), 12u);
    EXPECT_EQ(testing::ProbeStream((folder / ".c.mp4").string(), 0).packets.size(), 14u);
    // Other threads of the process rely on the working directory: the batch never moves it.
    EXPECT_EQ(fs::current_path(), workingDirectory);
}

TEST_F(ConvertSelectionTest, EmptyFolderPathConvertsTheWorkingDirectoryByBareNames) {
    const fs::path folder = dir.Path() / "rec";
    fs::create_directories(folder);
    WriteRecording((folder / "a.264").string(), 3);
    fs::current_path(folder);

    const SelectionSummary again = Converter().ConvertSelection(SelectionMode::Folder, "", "");

    EXPECT_EQ(again.converted, 1u);
    // With no folder given the paths stay bare, without the working directory or a "./" in front.
    // They therefore mean something only while the working directory stays the same.
    EXPECT_EQ(results.back().inputPath, "a.264");
    EXPECT_EQ(results.back().outputPath, "a.mp4");
    EXPECT_TRUE(fs::exists(folder / "a.mp4"));
}

TEST_F(ConvertSelectionTest, ARelativeFolderPathLeadsToItsRecordingsWithoutAMove) {
    fs::create_directories(dir.Path() / "rec");
    WriteRecording(dir / "rec/a.264", 3);
    fs::current_path(dir.Path());

    const SelectionSummary summary = Converter().ConvertSelection(SelectionMode::Folder, "", "rec");

    EXPECT_EQ(summary.converted, 1u);
    EXPECT_TRUE(fs::exists(dir.Path() / "rec/a.mp4"));
    // Unlike the empty folder path, a relative one is reported as a full path, so the result stays
    // valid wherever the working directory goes later.
    EXPECT_EQ(results.back().inputPath, (dir.Path() / "rec/a.264").string());
    EXPECT_EQ(fs::current_path(), dir.Path());
}

TEST_F(ConvertSelectionTest, AFolderThatCannotBeEnteredConvertsNothingAndSaysSo) {
    // The working directory holds a recording: it must not be taken for one of the missing folder.
    WriteRecording(dir / "a.264", 3);
    fs::current_path(dir.Path());
    // Both cases share the status code NotFound; only the error number and the text tell a missing
    // folder from a path that leads to a regular file.
    const struct {
        const char* folder;
        const char* error;
        int errorNumber;
    } cases[] = {{"gone", "cannot enter the folder: No such file or directory", ENOENT},
                 {"a.264", "cannot enter the folder: Not a directory", ENOTDIR}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const SelectionSummary summary =
            Converter().ConvertSelection(SelectionMode::Folder, "", (dir.Path() / c.folder).string());

        EXPECT_EQ(summary.failure.Message(), c.error);
        EXPECT_EQ(summary.failure.Code(), StatusCode::NotFound);
        EXPECT_EQ(summary.failure.ErrorNumber(), c.errorNumber);
        // The folder's error is reported in summary.failure alone. It does not count as a failed
        // recording, and no callback is called for it, not even the one for the plan.
        EXPECT_EQ(summary.converted + summary.failed, 0u);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(results.empty());
        EXPECT_FALSE(fs::exists(dir.Path() / "a.mp4"));
        EXPECT_EQ(fs::current_path(), dir.Path());
    }
}

struct ModeCase {
    const char* name;
    SelectionMode mode;
    const char* singlePath;  // relative to the test folder, which is the working directory
    const char* folderPath;
    uint32_t converted;
    uint32_t failed;
};

// Takes the fixture's folder and callbacks and adds the table row, so each row runs with a fresh
// folder and empty vectors.
class SelectionModeTest : public ConvertSelectionTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SelectionModeTest, ConvertsWhatTheModeSelects) {
    // Both recordings exist in every case, so a mode that used the wrong path, or both, would
    // leave an MP4 file too many.
    fs::create_directories(dir.Path() / "rec");
    fs::create_directories(dir.Path() / "empty");
    WriteRecording(dir / "one.264", 3);
    WriteRecording(dir / "rec/two.264", 3);
    fs::current_path(dir.Path());

    const ModeCase& c = GetParam();
    const SelectionSummary summary = Converter().ConvertSelection(c.mode, c.singlePath, c.folderPath);

    EXPECT_EQ(summary.converted, c.converted);
    EXPECT_EQ(summary.failed, c.failed);
    // A recording that fails is still reported to the finish callback, even when its file does not
    // exist: SingleFileMissing gives 0 + 1 = 1 result.
    EXPECT_EQ(results.size(), c.converted + c.failed);
    // Each exists() adds 0 or 1, so this counts the MP4 files that were made.
    const size_t mp4s = fs::exists(dir.Path() / "one.mp4") + fs::exists(dir.Path() / "rec/two.mp4");
    EXPECT_EQ(mp4s, c.converted);
}

// Values other than File and Folder select nothing, although both paths are good. In File mode an
// empty, missing or folder path is one failed recording, while a folder without recordings is
// neither a success nor a failure. The names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, SelectionModeTest,
                         ::testing::Values(ModeCase{"NothingPickedYet", SelectionMode::None, "one.264", "rec", 0, 0},
                                           ModeCase{"ModeZero", static_cast<SelectionMode>(0), "one.264", "rec", 0, 0},
                                           ModeCase{"ModeThree", static_cast<SelectionMode>(3), "one.264", "rec", 0, 0},
                                           ModeCase{"SingleFile", SelectionMode::File, "one.264", "rec", 1, 0},
                                           ModeCase{"SingleFileEmptyPath", SelectionMode::File, "", "rec", 0, 1},
                                           ModeCase{"SingleFileMissing", SelectionMode::File, "missing.264", "", 0, 1},
                                           ModeCase{"SingleFileIsAFolder", SelectionMode::File, "rec", "", 0, 1},
                                           ModeCase{"Folder", SelectionMode::Folder, "one.264", "rec", 1, 0},
                                           ModeCase{"FolderWithoutRecordings", SelectionMode::Folder, "", "empty", 0,
                                                    0}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

TEST_F(ConvertSelectionTest, TheAudioCodecWordCarriesOverInNameOrderAndAcrossSelections) {
    testing::RecordingLayout muLaw;
    muLaw.audioCodec = 7;
    testing::RecordingLayout noHeader;
    // Without a codec of its own, this recording has to be converted with the word handed on to
    // it.
    noHeader.audioCodec.reset();
    testing::RecordingLayout aLaw;
    aLaw.audioCodec = 0;
    // Written against name order, so that only sorting gives the expected sequence.
    WriteRecording(dir / "d.264", 3, aLaw, 0);  // no audio records at all
    WriteRecording(dir / "c.264", 3, aLaw);
    WriteRecording(dir / "b.264", 3, noHeader);
    WriteRecording(dir / "a.264", 3, muLaw);
    // The name does not end in .264, so the folder batch passes over it and it is converted only
    // when picked as a single file.
    WriteRecording(dir / "later.recording", 3, noHeader);
    // One converter serves both selections, since the word lives in it. Another call to
    // Converter() would start again at -1.
    CRecordingConverter& converter = Converter();
    ASSERT_EQ(converter.AudioCodec(), -1);

    converter.ConvertSelection(SelectionMode::Folder, "", dir.Path().string());
    converter.ConvertSelection(SelectionMode::File, dir / "later.recording", "");

    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[1].inputPath, (dir.Path() / "b.264").string());
    // In name order, a sets 7, b has none and keeps 7, c sets 0, and d without audio leaves it at
    // 0. The last 0 belongs to later.recording, which receives it from the batch before.
    EXPECT_EQ(codecs, (std::vector<int16_t>{7, 7, 0, 0, 0}));
}

TEST_F(ConvertSelectionTest, TheBatchIsPlannedBeforeItsFirstRecordingStarts) {
    WriteRecording(dir / "a.264", 3);
    WriteRecording(dir / "b.264", 5);
    // An empty recording counts in the plan but adds no bytes, so three are planned with the size
    // of two.
    WriteFileBytes(dir / "empty.264", {});
    const uint64_t total = fs::file_size(dir / "a.264") + fs::file_size(dir / "b.264");
    CRecordingConverter& converter = Converter();

    converter.ConvertSelection(SelectionMode::Folder, "", dir.Path().string());
    converter.ConvertSelection(SelectionMode::File, dir / "a.264", "");

    // The batch gives one plan and three starts, the empty recording included, at indexes 0 to 3.
    // The single file then gives its own plan at index 4 and its start at 5.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0], "planned 3 " + std::to_string(total));
    EXPECT_EQ(events[1], "started " + (dir.Path() / "a.264").string());
    EXPECT_EQ(events[4], "planned 1 " + std::to_string(fs::file_size(dir / "a.264")));
}

TEST_F(ConvertSelectionTest, AStopBetweenRecordingsLeavesTheRestUntouched) {
    for (const char* name : {"a.264", "b.264", "c.264"}) WriteRecording(dir / name, 3);
    std::stop_source stop;
    // The request is made from inside the finish callback of a.264, so it arrives when that
    // recording is complete and b.264 must not be touched.
    onFinished = [&](const RecordingResult&) { stop.request_stop(); };

    const SelectionSummary summary =
        Converter().ConvertSelection(SelectionMode::Folder, "", dir.Path().string(), stop.get_token());

    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.converted, 1u);
    EXPECT_EQ(summary.failed, 0u);
    // The three counts cover the whole batch: 1 converted + 0 failed + 2 not reached = 3.
    EXPECT_EQ(summary.notReached, 2u);
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"a.264", "a.mp4", "b.264", "c.264"}));
}

// What the recording being read when the stop comes holds: records the converter skips, or sound,
// whose encoder thread is then given up without waiting for it.
struct StopInside {
    const char* name;
    uint8_t recordKind;
};

// Makes GoogleTest print the case's name in its messages instead of the bytes of the struct.
void PrintTo(const StopInside& p, std::ostream* os) { *os << p.name; }

class StopInsideARecordingTest : public ConvertSelectionTest, public ::testing::WithParamInterface<StopInside> {};

TEST_P(StopInsideARecordingTest, WritesNothingAndKeepsAnEarlierMp4) {
    WriteRecording(dir / "a.264", 3);
    // Three megabytes of records, so that progress reports come while it is read.
    testing::RecordingBuilder big;
    // Each record carries 1 << 20 = 1,048,576 bytes, and only its kind differs between the cases.
    for (int i = 0; i < 3; ++i) big.Record(GetParam().recordKind, std::vector<uint8_t>(1 << 20, 0x42));
    big.WriteTo(dir / "b.264");
    WriteRecording(dir / "c.264", 3);
    // Stands for the result of an earlier run, at the very path b.264 would be written to.
    WriteFileBytes(dir / "b.mp4", {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    std::stop_source stop;
    onBytesDone = [&](uint64_t) {
        // One result means that a.264 is over, so the stop falls while b.264 is being read.
        // Reports during a.264 find no result yet and do nothing, and asking again on later
        // reports has no effect.
        if (results.size() == 1) stop.request_stop();
    };

    const SelectionSummary summary =
        Converter().ConvertSelection(SelectionMode::Folder, "", dir.Path().string(), stop.get_token());

    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.converted, 1u);
    // The recording cut short counts as failed in the summary, though its own result says Stopped.
    // Only c.264, which was not begun, is counted as not reached.
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.notReached, 1u);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].status, RecordingResult::Outcome::Stopped);
    // Shows that the stop took hold in the middle of the file, not after it had been read to its
    // end.
    EXPECT_LT(results[1].bytesRead, fs::file_size(dir / "b.264"));
    EXPECT_EQ(ReadFileBytes(dir / "b.mp4"), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    // No temporary file is left beside it either.
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"a.264", "a.mp4", "b.264", "b.mp4", "c.264"}));
}

INSTANTIATE_TEST_SUITE_P(Records, StopInsideARecordingTest,
                         ::testing::Values(StopInside{"OtherRecords", 12}, StopInside{"Sound", 13}),
                         [](const auto& test) { return std::string(test.param.name); });

class LongPathTest : public ConvertSelectionTest {
protected:
    // A folder whose path, with a recording's name, is far longer than 259 bytes.
    fs::path DeepFolder() {
        fs::path folder = dir.Path();
        // Three names of 100 bytes with their separators add 303 bytes, past 259 whatever the
        // temporary folder's path is, while each single name stays within the usual limit of 255.
        for (char c : {'x', 'y', 'z'}) folder /= std::string(100, c);
        fs::create_directories(folder);
        WriteRecording((folder / "a.264").string(), 4);
        return folder;
    }
};

TEST_F(LongPathTest, ARecordingDeepInsideIsConvertedUnderItsFullPath) {
    const fs::path folder = DeepFolder();
    fs::create_directory(dir.Path() / "out");
    ConversionSettings settings;
    // Sends the MP4 file to a short path, so this test is about reading from a long one. The
    // recording's folders are not rebuilt below it: the file lands directly in out.
    settings.outputFolder = (dir.Path() / "out").string();

    const SelectionSummary summary = Converter(settings).ConvertSelection(SelectionMode::Folder, "", folder.string());

    EXPECT_EQ(summary.converted, 1u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].inputPath, (folder / "a.264").string());
    EXPECT_EQ(testing::ProbeStream(dir / "out/a.mp4", 0).packets.size(), 4u);
}

// Paths are limited only by the file system: a recording with a name of 250 bytes, deep in a
// folder, converts beside itself; an MP4 path of 4,096 bytes (PATH_MAX) and more fails at once,
// with the system's reason.
TEST_F(LongPathTest, PathsAreLimitedOnlyByTheFileSystem) {
    const fs::path folder = DeepFolder();
    // 246 bytes and the four of the extension make a name of 250, which leaves five before the
    // usual limit of 255 for one name. A temporary name made by adding more than that to the full
    // name would not fit.
    const std::string name = std::string(246, 'n');
    WriteRecording((folder / (name + ".264")).string(), 4);
    // The return value is 1 here and also for the failing conversion below, so it does not tell
    // success from failure; the status in the result does.
    EXPECT_EQ(Converter().ConvertRecording((folder / (name + ".264")).string()), 1);
    EXPECT_EQ(results.back().status, RecordingResult::Outcome::Converted) << results.back().failure.Message();
    EXPECT_EQ(testing::ProbeStream((folder / (name + ".mp4")).string(), 0).packets.size(), 4u);

    // An output folder so deep that no MP4 path in it fits.
    fs::path deep = dir.Path() / "out";
    while (deep.string().size() + 256 < 4090) deep /= std::string(250, 'o');
    // Fills the path up to exactly 4,090 bytes. The loop ends between 3,834 and 4,084, so this
    // last name has 255 to 5 bytes and is valid; from 3,900, for example, it takes 189, and 3,900
    // + 1 + 189 = 4,090. The folder itself can still be created, but "/a.mp4" adds 6 and reaches
    // 4,096, one more than fits in PATH_MAX with its closing zero byte.
    deep /= std::string(4090 - deep.string().size() - 1, 'p');
    fs::create_directories(deep);
    ConversionSettings settings;
    settings.outputFolder = deep.string();
    // The result of the first conversion is still in the vector, and the checks below expect the
    // failed one alone at index 0.
    results.clear();
    EXPECT_EQ(Converter(settings).ConvertRecording((folder / "a.264").string()), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, RecordingResult::Outcome::Failed);
    EXPECT_NE(results[0].failure.Message().find("File name too long"), std::string::npos)
        << results[0].failure.Message();
    EXPECT_EQ(results[0].failure.Code(), StatusCode::TooLong);
    // Walks down the whole chain of folders, since a leftover could lie at any depth; only
    // directories may be found.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path() / "out")) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
}

}  // namespace
}  // namespace vardel
