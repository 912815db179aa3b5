#include "common/ascii_json.h"
#include "common/settings.h"

#include <gtest/gtest.h>

namespace {

struct IntegerCase {
    const char* text;
    bool ok;
    int value;
};

TEST(SettingsReading, IntegerSettingTruncatesTowardZeroAndRejectsWhatIsNotANumber) {
    const IntegerCase cases[] = {
        {"42", true, 42},
        {"42.9", true, 42},
        {"-3.7", true, -3},
        {" 15 ", true, 15},
        {"0", true, 0},
        {"1e2", true, 100},
        {"", false, 0},
        {"abc", false, 0},
        {"4 2", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"1e400", false, 0},
        {"99999999999", false, 0},
        {"12s", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result<int> r = read_integer_setting(QString::fromUtf8(c.text), QStringLiteral("Play(s):"));
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*r, c.value);
        } else {
            EXPECT_TRUE(r.error().contains(QStringLiteral("\"Play(s):\"")))
                << r.error().toStdString();
        }
    }
}

TEST(SettingsReading, RealSettingReadsARealNumberAndNamesTheFieldOnFailure) {
    EXPECT_DOUBLE_EQ(*read_real_setting(QStringLiteral("1.0"), QStringLiteral("Fade In:")), 1.0);
    EXPECT_DOUBLE_EQ(*read_real_setting(QStringLiteral("0.25"), QStringLiteral("Fade In:")), 0.25);
    Result<double> bad = read_real_setting(QStringLiteral("one"), QStringLiteral("Fade Out:"));
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().contains(QStringLiteral("Fade Out:")));
    EXPECT_EQ(to_whole_ms(1.0), 1000);
    EXPECT_EQ(to_whole_ms(0.0019), 1);
    EXPECT_EQ(to_whole_ms(1e12), INT_MAX);
}

TEST(AsciiJson, WritesOneAsciiLineWithTheStoresSeparatorsAndEscapes) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["b game"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"file", "/m/a\\b.mp3"}, {"title", "Say \"hi\"\t\n\x01/é"}}});
    doc["a"] = nlohmann::ordered_json::array();
    doc["\xF0\x9F\x8E\xA4 日本"] = nlohmann::ordered_json::object();
    EXPECT_EQ(to_ascii_json(doc),
              "{\"b game\": [{\"file\": \"/m/a\\\\b.mp3\", \"title\": \"Say "
              "\\\"hi\\\"\\t\\n\\u0001/\\u00e9\"}], "
              "\"a\": [], \"\\ud83c\\udfa4 \\u65e5\\u672c\": {}}");
    EXPECT_EQ(to_ascii_json(nlohmann::ordered_json::object()), "{}");
}

}  // namespace
