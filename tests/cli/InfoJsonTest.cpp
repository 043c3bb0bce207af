// File names as JSON strings: whatever bytes a name holds, the document stays JSON (UTF-8, every
// control character escaped) and a name that is UTF-8 comes out as it is.
#include "cli/InfoJson.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

TEST(InfoJsonTest, WritesAnyNameAsAJsonString) {
    const struct {
        const char* name;
        std::string text;
        std::string json;
    } cases[] = {
        {"Plain", "ch01.264", "\"ch01.264\""},
        {"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"ControlCharacters", std::string("a\nb\x01\x7f", 5), "\"a\\u000ab\\u0001\\u007f\""},
        {"Utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5\""},
        {"StrayByte", "cam\xff.264", "\"cam\xef\xbf\xbd.264\""},
        {"CutShortCharacter", "a\xe2\x82", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
        {"OverlongSlash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"Surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.name;
}

}  // namespace
}  // namespace vardel
