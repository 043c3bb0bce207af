// SEI units composed from the sei_message() syntax (7.3.2.3.1): a recovery point is found among
// the messages that come before it, and nothing else is taken for one.
#include "h264/RecoveryPoint.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/SpsBuilder.h"

namespace vardel {
namespace {

using Bytes = std::vector<uint8_t>;

// A message: its type and size as runs of 0xFF and a last byte, then the payload.
Bytes Message(int type, const Bytes& payload) {
    Bytes out;
    for (; type >= 255; type -= 255) out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(type));
    size_t size = payload.size();
    for (; size >= 255; size -= 255) out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(size));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// recovery_frame_cnt 0, exact_match_flag 1, broken_link_flag 0, changing_slice_group_idc 0.
const Bytes kRecoveryPayload = {0xA0};
const Bytes kBufferingPeriod = {0x80, 0x00, 0x00, 0x7D, 0x00};  // a few bytes of type 0
const Bytes kPictureTiming = {0x00, 0x00, 0x03, 0x00, 0x00, 0x10};

// An SEI unit of these messages and the trailing bits, escaped as a unit is.
Bytes Sei(const std::vector<Bytes>& messages) {
    Bytes rbsp;
    for (const Bytes& m : messages) rbsp.insert(rbsp.end(), m.begin(), m.end());
    rbsp.push_back(0x80);
    return testing::NalWithStartCode(0x06, rbsp);
}

bool Holds(const Bytes& nal, size_t cut = 0) {
    NalUnit unit;
    unit.type = kNalSei;
    unit.header = nal.data() + 4;
    unit.size = static_cast<int32_t>(nal.size() - 4 - cut);
    return HoldsRecoveryPoint(unit);
}

struct SeiCase {
    const char* name;
    Bytes unit;
    bool recoveryPoint;
};

void PrintTo(const SeiCase& c, std::ostream* os) { *os << c.name; }

class RecoveryPointTest : public ::testing::TestWithParam<SeiCase> {};

TEST_P(RecoveryPointTest, FindsTheRecoveryPointMessage) { EXPECT_EQ(Holds(GetParam().unit), GetParam().recoveryPoint); }

INSTANTIATE_TEST_SUITE_P(
    Units, RecoveryPointTest,
    ::testing::Values(
        SeiCase{"alone", Sei({Message(6, kRecoveryPayload)}), true},
        SeiCase{"after_buffering_period_and_timing",
                Sei({Message(0, kBufferingPeriod), Message(1, kPictureTiming), Message(6, kRecoveryPayload)}), true},
        // 300 bytes of user data: its size is coded as 0xFF and 45.
        SeiCase{"after_long_user_data", Sei({Message(5, Bytes(300, 0x11)), Message(6, kRecoveryPayload)}), true},
        // Type 261 is coded as 0xFF and 6: its last byte is no type of its own.
        SeiCase{"type_with_a_last_byte_of_six", Sei({Message(261, kRecoveryPayload)}), false},
        SeiCase{"other_messages_only", Sei({Message(0, kBufferingPeriod), Message(1, kPictureTiming)}), false},
        // A payload byte 6 where a type could be misread: the size must be passed over whole.
        SeiCase{"six_inside_another_payload", Sei({Message(5, {0x06, 0x01, 0xA0, 0x06, 0x01})}), false},
        SeiCase{"recovery_point_without_payload", Sei({Message(6, {})}), false},
        // 00 00 01 in a payload is carried as 00 00 03 01: counted as it is carried, the size
        // would end one byte early and the next message be misread.
        SeiCase{"after_escaped_payload",
                Sei({Message(5, {0x00, 0x00, 0x01, 0x00, 0x00, 0x02}), Message(6, kRecoveryPayload)}), true},
        // After the trailing bits nothing is read.
        SeiCase{"message_after_trailing_bits", testing::NalWithStartCode(0x06, {0x80, 0x06, 0x01, 0xA0, 0x80}), false},
        SeiCase{"recovery_point_past_the_first_512_bytes",
                Sei({Message(5, Bytes(600, 0x11)), Message(6, kRecoveryPayload)}), false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RecoveryPointCutShortTest, FindsNothingInAUnitCutInsideTheMessagesBeforeIt) {
    const Bytes unit = Sei({Message(0, kBufferingPeriod), Message(6, kRecoveryPayload)});
    ASSERT_TRUE(Holds(unit));
    // Cut inside the first message's type, size or payload, or inside the recovery point's own
    // type and size: the type 6 is never reached whole.
    for (size_t cut = 3; cut < unit.size() - 4; ++cut) EXPECT_FALSE(Holds(unit, cut)) << "cut by " << cut;
}

TEST(RecoveryPointCutShortTest, FindsNothingInAUnitOfItsHeaderAlone) {
    const Bytes unit = Sei({});
    EXPECT_FALSE(Holds(unit, 1));
    EXPECT_FALSE(HoldsRecoveryPoint(NalUnit{}));
}

}  // namespace
}  // namespace vardel
