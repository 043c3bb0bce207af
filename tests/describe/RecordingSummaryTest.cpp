// What a description of a recording (--info, the dialog's list) says it would fail with is what
// its conversion fails with: the same words and the same cause, so that a program may act on
// either alike.
#include "describe/RecordingSummary.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "convert/CRecordingConverter.h"
#include "support/H264Units.h"
#include "support/RecordingBuilder.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {

TEST(RecordingSummaryTest, TellsTheFailureItsConversionMeets) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder.264");
    testing::RecordingBuilder().WriteTo(dir / "header-alone.264");
    testing::RecordingBuilder().Video(testing::kP).Video(testing::kP).WriteTo(dir / "no-sps.264");
    const struct {
        const char* name;
        bool readable;
        StatusCode code;
    } cases[] = {
        {"missing.264", false, StatusCode::NotFound},
        {"folder.264", false, StatusCode::Refused},
        {"header-alone.264", true, StatusCode::Refused},
        {"no-sps.264", true, StatusCode::Refused},
    };
    for (const auto& c : cases) {
        const PlannedRecording recording = PlanRecording(dir / c.name, 0, "");
        const RecordingSummary summary = SummarizeRecording(recording, -1);
        RecordingResult converted;
        ConversionCallbacks callbacks;
        callbacks.recordingFinished = [&converted](const RecordingResult& r) { converted = r; };
        static_cast<void>(CRecordingConverter({}, callbacks).ConvertPlanned(recording));  // the result tells

        EXPECT_EQ(summary.Readable(), c.readable) << c.name;
        EXPECT_FALSE(summary.Convertible()) << c.name;
        const Status& told = c.readable ? summary.nothingToConvert : summary.failure;
        EXPECT_EQ(told.Code(), c.code) << c.name << ": " << told.Message();
        EXPECT_EQ(told.Message(), converted.failure.Message()) << c.name;
        EXPECT_EQ(told.Code(), converted.failure.Code()) << c.name;
        EXPECT_EQ(told.ErrorNumber(), converted.failure.ErrorNumber()) << c.name;
    }
}

}  // namespace
}  // namespace vardel
