// The G.711 expanders against the values of the G.711 tables (scaled) and against ffmpeg's
// G.711 decoder, an independent implementation, over every code word.
#include "audio/G711.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/AudioOracle.h"

namespace vardel {
namespace {

using Expander = int32_t (*)(int16_t*, int32_t*, const uint8_t*, int32_t);

// The codes come in pairs that differ only in the top bit, which carries the sign: 0xD5 and 0x55
// give 8 and -8 in A-law, 716 and -716 in mu-law. Mu-law has two codes for zero, 0xFF and 0x7F.
struct KnownCode {
    const char* name;
    Expander expand;
    uint8_t code;
    int16_t sample;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KnownCode. Without it a failure would show the struct's raw bytes, the function's address among
// them.
void PrintTo(const KnownCode& p, std::ostream* os) { *os << p.name; }

class G711KnownValues : public ::testing::TestWithParam<KnownCode> {};

TEST_P(G711KnownValues, ExpandsToTheScaledTableValue) {
    const KnownCode& c = GetParam();
    int16_t sample = 0;
    int32_t bytes = 0;
    // The byte count comes back twice, as the return value and through the second pointer; one
    // code makes one 16-bit sample, hence 2.
    EXPECT_EQ(c.expand(&sample, &bytes, &c.code, 1), 2);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(sample, c.sample);
}

// The ends of each law's range, its smallest magnitudes, and a segment boundary: A-law times 8,
// mu-law times 4.
INSTANTIATE_TEST_SUITE_P(
    Values, G711KnownValues,
    ::testing::Values(
        KnownCode{"AlawSmallestPositive", AlawToPcm16, 0xD5, 8},
        KnownCode{"AlawSmallestNegative", AlawToPcm16, 0x55, -8},
        KnownCode{"AlawLargestPositive", AlawToPcm16, 0xAA, 32256},
        KnownCode{"AlawLargestNegative", AlawToPcm16, 0x2A, -32256}, KnownCode{"AlawCode80", AlawToPcm16, 0x80, 5504},
        KnownCode{"AlawCode00", AlawToPcm16, 0x00, -5504}, KnownCode{"AlawCodeFF", AlawToPcm16, 0xFF, 848},
        KnownCode{"AlawCode7F", AlawToPcm16, 0x7F, -848}, KnownCode{"UlawZeroFromFF", UlawToPcm16, 0xFF, 0},
        KnownCode{"UlawZeroFrom7F", UlawToPcm16, 0x7F, 0}, KnownCode{"UlawLargestPositive", UlawToPcm16, 0x80, 32124},
        KnownCode{"UlawLargestNegative", UlawToPcm16, 0x00, -32124}, KnownCode{"UlawCodeD5", UlawToPcm16, 0xD5, 716},
        KnownCode{"UlawCode55", UlawToPcm16, 0x55, -716}, KnownCode{"UlawCodeAA", UlawToPcm16, 0xAA, 5372},
        KnownCode{"UlawCode2A", UlawToPcm16, 0x2A, -5372}),
    [](const auto& test) { return std::string(test.param.name); });

struct Law {
    const char* name;
    Expander expand;
    testing::G711Law law;
};

void PrintTo(const Law& p, std::ostream* os) { *os << p.name; }

class G711EveryCode : public ::testing::TestWithParam<Law> {};

TEST_P(G711EveryCode, MatchesFfmpegsDecoderForAll256Codes) {
    std::vector<uint8_t> codes(256);
    // With each code at its own index, the index of a differing sample is the code that was
    // expanded differently.
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    std::vector<int16_t> samples(256);
    int32_t bytes = 0;
    ASSERT_EQ(GetParam().expand(samples.data(), &bytes, codes.data(), 256), 512);
    EXPECT_EQ(samples, testing::DecodeG711(codes, GetParam().law));
}

TEST_P(G711EveryCode, WritesNothingForACountOfZeroOrLess) {
    const uint8_t code = 0x12;
    for (const int32_t count : {0, -1, -80}) {
        int16_t sentinel = 0x1234;
        // The 99 shows that the doubled count is stored even when nothing is expanded: 0, -2 and
        // -160 for the three counts.
        int32_t bytes = 99;
        EXPECT_EQ(GetParam().expand(&sentinel, &bytes, &code, count), 2 * count);
        EXPECT_EQ(bytes, 2 * count);
        EXPECT_EQ(sentinel, 0x1234) << "count " << count;
    }
}

TEST_P(G711EveryCode, RefusesACountWhoseByteCountDoesNotFit) {
    // Nothing may be touched: the pointers lead nowhere.
    int32_t bytes = 0;
    // 2^30 codes would make 2^31 bytes, one more than int32_t holds. The -1 cannot be mistaken for
    // the doubled count of a negative one, which is even.
    EXPECT_EQ(GetParam().expand(nullptr, &bytes, nullptr, int32_t{1} << 30), -1);
    EXPECT_EQ(bytes, -1);
}

TEST_P(G711EveryCode, ExpandsARecordSampleForSample) {
    std::vector<uint8_t> codes(160);
    // 37 is odd, so the 160 products stay distinct modulo 256 and are spread over both signs: i =
    // 7 gives 259, stored as 3.
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i * 37);
    std::vector<int16_t> samples(161, 0x5555);
    int32_t bytes = 0;
    EXPECT_EQ(GetParam().expand(samples.data(), &bytes, codes.data(), 160), 320);
    EXPECT_EQ(bytes, 320);
    for (size_t i = 0; i < codes.size(); ++i) {
        int16_t one = 0;
        int32_t oneBytes = 0;
        // Expanded alone, a code gives the reference for its place in the record: a sample may not
        // depend on its neighbours or on the count.
        GetParam().expand(&one, &oneBytes, &codes[i], 1);
        EXPECT_EQ(samples[i], one) << "sample " << i;
    }
    EXPECT_EQ(samples[160], 0x5555);  // nothing past the count
}

INSTANTIATE_TEST_SUITE_P(Laws, G711EveryCode,
                         ::testing::Values(Law{"Alaw", AlawToPcm16, testing::G711Law::ALaw},
                                           Law{"Ulaw", UlawToPcm16, testing::G711Law::MuLaw}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel
