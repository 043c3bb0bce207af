// What a run says on standard error, watched through a fake clock and screen: lines and summary
// only when stderr is not a terminal, a bar redrawn at most a few times a second when it is,
// and only problems under --quiet.
#include "cli/ConsoleReport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace vardel {
namespace {

// Absolute paths in the tests are built on this folder, while the expected lines show them
// relative to it: "/start/rec/a.264" appears as "rec/a.264".
constexpr const char* kStart = "/start";

// The console's functions hold a pointer to the fixture, so a report must not outlive it; the
// reports here are locals of the test bodies and are gone before the fixture is.
class ConsoleReportTest : public ::testing::Test {
protected:
    // Each write is kept twice: appended to one text, for what the user sees in the end, and as an
    // entry of its own, for what a single event drew. The clock reads the fixture's field at each
    // call, so a test moves time by changing that field, also after the report was made. The width
    // is fixed at 80 columns, so the layout does not depend on where the tests run.
    Console Screen(bool terminal) {
        Console console;
        console.write = [this](const std::string& text) {
            screen += text;
            writes.push_back(text);
        };
        console.now = [this] { return now; };
        console.columns = [] { return size_t{80}; };
        console.terminal = terminal;
        return console;
    }

    // One folder holds the whole plan; its last member, the failure, starts as OK, and tests that
    // need a folder with a problem set it afterwards.
    static RunPlan Plan(uint32_t recordings, uint64_t bytes) {
        RunPlan plan;
        plan.startFolder = kStart;
        plan.paths.push_back({std::string(kStart) + "/rec", "rec", true, recordings, bytes, {}});
        return plan;
    }

    // The outcome is left at its default, which the report counts as converted. The same byte
    // count should be given here as in the progress reports, since the summary adds up what the
    // results say was read.
    static RecordingResult Converted(const std::string& name, uint64_t bytes) {
        RecordingResult result;
        result.inputPath = std::string(kStart) + "/rec/" + name + ".264";
        result.outputPath = std::string(kStart) + "/rec/" + name + ".mp4";
        result.shownInputPath = "rec/" + name + ".264";  // as the plan of "vardel rec" shows them
        result.shownOutputPath = "rec/" + name + ".mp4";
        result.bytesRead = bytes;
        result.videoFramesWritten = 3;
        return result;
    }

    // There is no output path and no count of bytes read, as nothing was opened. Tests of other
    // failures start from this result and replace its outcome and message.
    static RecordingResult Missing(const std::string& name) {
        RecordingResult result;
        result.inputPath = std::string(kStart) + "/rec/" + name + ".264";
        result.shownInputPath = "rec/" + name + ".264";
        result.status = RecordingResult::Outcome::NotOpened;
        result.failure = Status(StatusCode::NotFound, "cannot open: No such file or directory", ENOENT);
        return result;
    }

    std::string screen;
    std::vector<std::string> writes;
    // In seconds. Only differences show in the output: from 100 to 102 the summary says "in 2.0
    // s".
    double now = 100.0;
};

TEST_F(ConsoleReportTest, RedirectedItWritesOnlyTheLinesAndTheSummary) {
    ConsoleReport report(Screen(false), false, Plan(2, 3000));
    const ConversionCallbacks callbacks = report.Callbacks();
    // The plan counts 3000 bytes, but the missing recording is never read, so the summary has 2.0
    // kB: 2000 bytes in 2.0 s make 1.0 kB/s. Units go by thousands, not by 1024.
    callbacks.batchPlanned(2, 3000);
    callbacks.recordingStarted(0, "/start/rec/a.264", 2000);
    callbacks.bytesDone(0, 2000);
    callbacks.recordingFinished(Converted("a", 2000));
    callbacks.recordingFinished(Missing("b"));
    now += 2.0;
    report.Finish();

    EXPECT_EQ(screen,
              "vardel: rec/a.264 -> rec/a.mp4: 3 video frames\n"
              "vardel: rec/b.264: cannot open: No such file or directory\n"
              "vardel: 1 converted, 1 failed: 2.0 kB in 2.0 s (1.0 kB/s)\n");
    EXPECT_FALSE(report.AllConverted());
}

TEST_F(ConsoleReportTest, OnATerminalTheBarIsRedrawnAFewTimesASecondAtMost) {
    ConsoleReport report(Screen(true), false, Plan(1, 100'000'000));
    const ConversionCallbacks callbacks = report.Callbacks();
    // The start of a recording already draws a bar, the one at 0% that is checked as the first
    // below.
    callbacks.recordingStarted(0, "/start/rec/a.264", 100'000'000);
    // Two seconds of progress reports, a hundred a second.
    for (int i = 1; i <= 200; ++i) {
        now += 0.01;
        callbacks.bytesDone(0, static_cast<uint64_t>(i) * 500'000);
    }

    std::vector<std::string> bars;
    for (const std::string& text : writes) {
        // A bar begins with a carriage return and its bracket, which tells it from the writes that
        // clear the line or print text.
        if (text.starts_with("\r[")) bars.push_back(text);
    }
    // The clock moves two seconds in all, so the bounds allow about three to five bars a second
    // out of 200 reports. The lower one catches a bar that stops moving, the upper one a bar that
    // is drawn on each report.
    EXPECT_GE(bars.size(), 6u);
    EXPECT_LE(bars.size(), 10u);
    // Stops the test here, since front() and back() of an empty vector are undefined.
    ASSERT_FALSE(bars.empty());
    EXPECT_NE(bars.front().find("  0%  0/1 recording      0 B of 100.0 MB"), std::string::npos) << bars.front();
    // Which report is the last one drawn depends on the interval between bars, so only the unit is
    // checked, not the amount; the first bar, at "0 B", would not match.
    EXPECT_NE(bars.back().find("MB of 100.0 MB"), std::string::npos) << bars.back();
    EXPECT_NE(bars.back(), bars.front());
}

TEST_F(ConsoleReportTest, LinesAndTheSummaryClearTheBarFirst) {
    ConsoleReport report(Screen(true), false, Plan(2, 2000));
    const ConversionCallbacks callbacks = report.Callbacks();
    callbacks.recordingStarted(0, "/start/rec/a.264", 1000);
    callbacks.recordingFinished(Converted("a", 1000));
    // Time must pass before the next event, or the bar it should draw could be held back as too
    // soon after the last one.
    now += 1.0;
    callbacks.recordingStarted(1, "/start/rec/b.264", 1000);
    now += 1.0;
    callbacks.recordingFinished(Converted("b", 1000));
    report.Finish();

    // The carriage return goes to the start of the line and the escape sequence erases to its end;
    // without the erasing, the tail of a longer bar would stay behind the shorter text.
    EXPECT_NE(screen.find("\r\033[Kvardel: rec/a.264 -> rec/a.mp4"), std::string::npos);
    EXPECT_NE(screen.find(" 50%  1/2 recordings   1.0 kB of 2.0 kB"), std::string::npos);
    EXPECT_NE(screen.find("100%  2/2 recordings   2.0 kB of 2.0 kB"), std::string::npos);
    // Compared with the very end of the output, so no bar may be drawn after the summary.
    const std::string ending = "\r\033[Kvardel: 2 converted, 0 failed: 2.0 kB in 2.0 s (1.0 kB/s)\n";
    // Were the screen shorter than the ending, the subtraction below would wrap round and substr
    // would throw instead of giving a readable failure.
    ASSERT_GE(screen.size(), ending.size());
    EXPECT_EQ(screen.substr(screen.size() - ending.size()), ending);
    EXPECT_TRUE(report.AllConverted());
}

TEST_F(ConsoleReportTest, TheBatchsOwnPlanReplacesTheFirstGuess) {
    ConsoleReport report(Screen(true), false, Plan(1, 100));
    const ConversionCallbacks callbacks = report.Callbacks();
    // The batch has found 4 recordings of 4000 bytes where the run's plan said 1 of 100; the
    // totals of the bar must come from the batch.
    callbacks.batchPlanned(4, 4000);
    now += 1.0;
    callbacks.recordingStarted(0, "/start/rec/a.264", 1000);
    EXPECT_NE(writes.back().find("0/4 recordings      0 B of 4.0 kB"), std::string::npos) << writes.back();
}

// Recordings converted side by side: the bar counts what each of them has read, also one that
// has ended but waits for its line until the one before it has had its own.
TEST_F(ConsoleReportTest, TheBarCountsTheBytesOfEveryRecordingRunning) {
    ConsoleReport report(Screen(true), false, Plan(3, 3000));
    const ConversionCallbacks callbacks = report.Callbacks();
    // Each event comes a full second after the last, so its bar is not held back, and the last
    // write is that bar. The text is returned as a copy, so later writes do not change it.
    const auto barAfter = [&](const std::function<void()>& event) {
        now += 1.0;
        event();
        return writes.back();
    };
    barAfter([&] { callbacks.recordingStarted(0, "/start/rec/a.264", 1000); });
    barAfter([&] { callbacks.recordingStarted(1, "/start/rec/b.264", 1000); });
    // The second recording gets ahead of the first: its 1000 bytes count at once, although no
    // recording has finished. The next report adds 500 of the first, which makes 1.5 kB.
    EXPECT_NE(barAfter([&] { callbacks.bytesDone(1, 1000); }).find("0/3 recordings   1.0 kB of 3.0 kB"),
              std::string::npos);
    EXPECT_NE(barAfter([&] { callbacks.bytesDone(0, 500); }).find("0/3 recordings   1.5 kB of 3.0 kB"),
              std::string::npos);
    // A third recording that starts adds nothing and must not reset what the two others have read.
    EXPECT_NE(barAfter([&] {
                  callbacks.recordingStarted(2, "/start/rec/c.264", 1000);
              }).find("0/3 recordings   1.5 kB of 3.0 kB"),
              std::string::npos);
    barAfter([&] { callbacks.bytesDone(0, 1000); });
    // Both have read their 1000 bytes by now. Finishing moves only the number of recordings: bytes
    // already reported must not be added again from the result, so the bar stays at 2.0 kB for
    // this line and the next.
    EXPECT_NE(
        barAfter([&] { callbacks.recordingFinished(Converted("a", 1000)); }).find("1/3 recordings   2.0 kB of 3.0 kB"),
        std::string::npos);
    EXPECT_NE(
        barAfter([&] { callbacks.recordingFinished(Converted("b", 1000)); }).find("2/3 recordings   2.0 kB of 3.0 kB"),
        std::string::npos);
    // The two finished recordings keep their 2000 bytes, and the 400 of the third come on top.
    EXPECT_NE(barAfter([&] { callbacks.bytesDone(2, 400); }).find("2/3 recordings   2.4 kB of 3.0 kB"),
              std::string::npos);
}

// A recording of no known size (a pipe) is not measured: its bytes would run the bar past the
// batch's end, and the bar counts the bytes the batch was planned with, as the dialog's does.
TEST_F(ConsoleReportTest, APipeAmongFilesLeavesTheBarWhereItIs) {
    ConsoleReport report(Screen(true), false, Plan(2, 2000));
    const ConversionCallbacks callbacks = report.Callbacks();
    const auto barAfter = [&](const std::function<void()>& event) {
        now += 1.0;
        event();
        return writes.back();
    };
    // A size of 0 marks the recording as unmeasured. Neither its progress reports nor the 5000
    // bytes in its result move the bar; only the number of finished recordings does.
    barAfter([&] { callbacks.recordingStarted(0, "/start/rec/pipe.264", 0); });
    EXPECT_NE(barAfter([&] { callbacks.bytesDone(0, 5000); }).find("0/2 recordings      0 B of 2.0 kB"),
              std::string::npos)
        << writes.back();
    EXPECT_NE(barAfter([&] {
                  callbacks.recordingFinished(Converted("pipe", 5000));
              }).find("1/2 recordings      0 B of 2.0 kB"),
              std::string::npos)
        << writes.back();
    barAfter([&] { callbacks.recordingStarted(1, "/start/rec/b.264", 2000); });
    // The file after the pipe is measured as usual, and its 1500 bytes are all the bar shows.
    EXPECT_NE(barAfter([&] { callbacks.bytesDone(1, 1500); }).find("1/2 recordings   1.5 kB of 2.0 kB"),
              std::string::npos)
        << writes.back();
}

// A PATH's own problem (a folder that could not be read in full, or held no recordings) is told
// right after its last recording's line, before the next PATH's, however the run is batched.
TEST_F(ConsoleReportTest, EachPathsProblemFollowsItsLastRecording) {
    RunPlan plan;
    plan.startFolder = kStart;
    // The recordings per path are 0, 2, 0, 1 and 0, which add up to the 3 of the batch. A finished
    // result does not say which path it belongs to; the order and these counts tell it, so the
    // second result ends "rec" and the third ends "rec/c.264".
    plan.paths = {
        {std::string(kStart) + "/empty", "empty", true, 0, 0, {}},
        {std::string(kStart) + "/rec", "rec", true, 2, 2000, Status::FromErrno(EIO, "cannot read the folder")},
        {std::string(kStart) + "/also-empty", "also-empty", true, 0, 0, {}},
        {std::string(kStart) + "/rec/c.264", "rec/c.264", false, 1, 1000, {}},
        {std::string(kStart) + "/last-empty", "last-empty", true, 0, 0, {}}};
    ConsoleReport report(Screen(false), false, plan);
    const ConversionCallbacks callbacks = report.Callbacks();
    callbacks.batchPlanned(3, 3000);
    const std::string planned = screen;
    callbacks.recordingFinished(Converted("a", 1000));
    callbacks.recordingFinished(Converted("b", 1000));
    const std::string afterTheFolder = screen;
    callbacks.recordingFinished(Converted("c", 1000));
    now += 1.0;
    report.Finish();

    // No recording comes before the first folder, so its line is due as soon as the batch is
    // planned.
    EXPECT_EQ(planned, "vardel: empty: no recordings (*.264) in this folder\n");
    // The second result completes "rec", whose error follows it, and the empty folder after it has
    // nothing to wait for, so its line comes in the same step.
    EXPECT_EQ(afterTheFolder, planned +
                                  "vardel: rec/a.264 -> rec/a.mp4: 3 video frames\n"
                                  "vardel: rec/b.264 -> rec/b.mp4: 3 video frames\n"
                                  "vardel: rec: cannot read the folder: Input/output error\n"
                                  "vardel: also-empty: no recordings (*.264) in this folder\n");
    // This summary covers 1.0 s and gives no rate, while those of 2.0 s elsewhere do.
    EXPECT_EQ(screen, afterTheFolder +
                          "vardel: rec/c.264 -> rec/c.mp4: 3 video frames\n"
                          "vardel: last-empty: no recordings (*.264) in this folder\n"
                          "vardel: 3 converted, 0 failed: 3.0 kB in 1.0 s\n");
    // All three recordings were converted, yet the folder that could not be read in full makes the
    // run fail.
    EXPECT_FALSE(report.AllConverted());
}

TEST_F(ConsoleReportTest, QuietShowsOnlyProblems) {
    ConsoleReport report(Screen(true), true, Plan(3, 3000));
    const ConversionCallbacks callbacks = report.Callbacks();
    callbacks.recordingStarted(0, "/start/rec/a.264", 1000);
    callbacks.bytesDone(0, 1000);
    RecordingResult warned = Converted("a", 1000);
    warned.warnings.push_back("the last record is cut short");
    callbacks.recordingFinished(warned);
    callbacks.recordingFinished(Converted("b", 1000));
    callbacks.recordingFinished(Missing("c"));
    report.Finish();

    // The screen is a terminal, but no bar and no clearing of one may appear, nor a summary. The
    // converted recording with a warning gets only the warning's line, without the usual one
    // before it.
    EXPECT_EQ(screen,
              "vardel: rec/a.264: warning: the last record is cut short\n"
              "vardel: rec/c.264: cannot open: No such file or directory\n");
}

// Once a stop gave a recording up, the rest comes at once: no bar between the lines (it would
// count the stopped recording as done), then what the stop left undone, then the summary, whose
// counts leave the stopped recordings out.
TEST_F(ConsoleReportTest, AStoppedRunTellsWhatItLeftUndone) {
    ConsoleReport report(Screen(true), false, Plan(4, 4000));
    const ConversionCallbacks callbacks = report.Callbacks();
    callbacks.recordingStarted(0, "/start/rec/long.264", 3000);
    callbacks.recordingStarted(1, "/start/rec/b.264", 1000);
    now += 1.0;
    callbacks.bytesDone(0, 2000);
    // Like a missing recording, a stopped one has no output path; its outcome, its message and the
    // bytes it had read are set on top.
    RecordingResult stopped = Missing("long");
    stopped.status = RecordingResult::Outcome::Stopped;
    stopped.failure = Status(StatusCode::Stopped, "stopped before the end; nothing was written");
    stopped.bytesRead = 2000;
    // Bars drawn so far are left out of the comparison, which starts with the first finished line.
    const size_t before = screen.size();
    callbacks.recordingFinished(stopped);
    callbacks.recordingFinished(Converted("b", 1000));
    now += 1.0;
    // The 2 are the recordings of the plan's four that were not started.
    report.Finish(Interruption{"interrupted", 2});

    // Only the first line clears a bar, since none is drawn after it. The bytes of the stopped
    // recording still count, though it is neither converted nor failed: 2000 + 1000 bytes in 2.0 s
    // make 1.5 kB/s.
    EXPECT_EQ(screen.substr(before),
              "\r\033[Kvardel: rec/long.264: stopped before the end; nothing was written\n"
              "vardel: rec/b.264 -> rec/b.mp4: 3 video frames\n"
              "vardel: interrupted: 1 recording stopped before its MP4 file was written (any earlier one stays as "
              "it was), 2 recordings not started\n"
              "vardel: 1 converted, 0 failed: 3.0 kB in 2.0 s (1.5 kB/s)\n");
    EXPECT_FALSE(report.AllConverted());
}

// No callback is called here, so the folder's problem has to come out of Finish itself, and
// --quiet must not hide it. It stands in place of the line about a folder without recordings.
TEST_F(ConsoleReportTest, AFolderThatCannotBeReadFailsTheRun) {
    RunPlan plan = Plan(0, 0);
    plan.paths[0].failure = Status::FromErrno(EACCES, "cannot read the folder");
    ConsoleReport report(Screen(false), true, plan);
    report.Finish();

    EXPECT_EQ(screen, "vardel: rec: cannot read the folder: Permission denied\n");
    EXPECT_FALSE(report.AllConverted());
}

// Errors and warnings of the core quote paths as they are; the report shows their control
// characters as "?" like those of its own paths, so that no name steers the terminal or forges
// a line.
TEST_F(ConsoleReportTest, EveryLineShowsControlCharactersAsQuestionMarks) {
    // The report's own paths, a recording's failure and a warning each carry control characters,
    // so every source of text is covered. Only the control character itself is replaced: the
    // escape becomes "?", and the printable "[2J" after it stays.
    RunPlan plan = Plan(2, 1000);
    plan.paths[0].path = std::string(kStart) + "/rec\x1b[2J";
    plan.paths[0].shown = "rec\x1b[2J";
    plan.paths[0].failure = Status(StatusCode::Other, "cannot read the folder: \x07");
    ConsoleReport report(Screen(false), false, plan);
    const ConversionCallbacks callbacks = report.Callbacks();
    RecordingResult failed = Missing("a\r");
    failed.status = RecordingResult::Outcome::Failed;
    // The line break in this message would otherwise start a second line that looks like one of
    // the report's own.
    failed.failure =
        Status(StatusCode::NotAllowed, "cannot create /start/rec/a\x1b[31m\nvardel: b.mp4: Permission denied");
    callbacks.recordingFinished(failed);
    RecordingResult warned = Converted("c", 1000);
    warned.warnings.push_back("cannot write the AAC copy /x\x7f\t.aac: No space left on device");
    callbacks.recordingFinished(warned);

    // The folder's line comes without Finish, because the second result was the last of the two
    // planned. In the warning, the delete character and the tab give one "?" each.
    EXPECT_EQ(screen,
              "vardel: rec/a?.264: cannot create /start/rec/a?[31m?vardel: b.mp4: Permission denied\n"
              "vardel: rec/c.264 -> rec/c.mp4: 3 video frames\n"
              "vardel: rec/c.264: warning: cannot write the AAC copy /x??.aac: No space left on device\n"
              "vardel: rec?[2J: cannot read the folder: ?\n");
}

TEST_F(ConsoleReportTest, AnEmptyFolderIsMentionedButFailsNothing) {
    ConsoleReport report(Screen(false), false, Plan(0, 0));
    report.Callbacks().batchPlanned(0, 0);
    report.Finish();

    // With nothing to count, the summary is a plain sentence without bytes, time or rate.
    EXPECT_EQ(screen,
              "vardel: rec: no recordings (*.264) in this folder\n"
              "vardel: no recordings converted\n");
    // Having nothing to convert is a success; a folder that could not be read is not, although
    // both leave no recording converted.
    EXPECT_TRUE(report.AllConverted());
}

}  // namespace
}  // namespace vardel
