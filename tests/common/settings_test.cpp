/*
 * Checks how setting texts become numbers, are kept, and are written out again, and how a JSON
 * document turns into one line of ASCII. The first tests call the reading functions directly; the
 * later ones go through SettingsOwner, which holds the values together with whether each time's
 * latest text could be read. Typed text enters through set_time_text(), which is lenient and
 * remembers a failure, while remembered text enters through restore_time_text(), which takes only
 * what check_time_text() calls Complete. WatchedSettings records the change signals, and a fresh
 * ConsoleSettings supplies the defaults to compare with.
 */
#include "common/ascii_json.h"
#include "common/console_settings.h"
#include "common/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// When ok is false the value is not compared, and the 0 in those rows only fills the place.
struct IntegerCase {
    const char* text;
    bool ok;
    int value;
};

TEST(SettingsReading, IntegerSettingTruncatesTowardZeroAndRejectsWhatIsNotANumber) {
    // "-3.7" gives -3, not -4, since the fraction is cut off. Spaces around the number are
    // accepted but not inside it, and "1e2" reads as 100. "1e400" is beyond a double and
    // "99999999999" beyond an int; both fail instead of being clamped.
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
        // Must stop here on a mismatch, because the next lines take either the value or the error
        // out of the result.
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

// A fresh value that records which settings it says have changed.
struct WatchedSettings {
    SettingsOwner owner;
    std::vector<Setting> changes;
    WatchedSettings() {
        // The lambda keeps the address of this object, so a WatchedSettings has to stay where it
        // was built.
        QObject::connect(&owner, &SettingsOwner::changed,
                         [this](Setting setting) { changes.push_back(setting); });
    }
    // The time as every operation reads it.
    Result<double> read(Setting setting) const {
        // Start, play and reveal times are read as whole seconds, the fades as real numbers;
        // as_real() brings the whole ones to the same type so that one test can compare them all.
        switch (setting) {
            case Setting::StartOffset:
                return as_real(owner.start_offset());
            case Setting::PlayDuration:
                return as_real(owner.play_duration());
            case Setting::RevealTime:
                return as_real(owner.reveal_time());
            case Setting::FadeInTime:
                return owner.fade_in_time();
            // Stands for FadeOutTime, but any other setting would land here too, so callers must
            // pass time settings only.
            default:
                return owner.fade_out_time();
        }
    }
    static Result<double> as_real(const Result<int>& whole) {
        if (!whole) {
            // Passes the failure on as it is, so the tests can compare the full message.
            return whole.failure();
        }
        return static_cast<double>(*whole);
    }
};

TEST(ConsoleSettings, ATimeIsReadOnceWhenEditedAndABadTextFailsEveryReadNamingItsField) {
    struct Case {
        Setting setting;
        const char* text;
        double seconds;       // the number held afterwards
        const char* failure;  // empty: the text reads
    };
    // On a fresh owner, a text that fails leaves the default number in place: after "forty" the
    // play time is still 42, yet reading it gives the error. Whole-second fields cut a typed
    // fraction, so "42.9" is held as 42, while a fade keeps 0.25.
    const Case cases[] = {
        {Setting::StartOffset, "12", 12, ""},
        {Setting::StartOffset, "42.9", 42, ""},
        {Setting::StartOffset, "-3.7", -3, ""},
        {Setting::StartOffset, "30", 30, ""},
        {Setting::PlayDuration, " 25 ", 25, ""},
        {Setting::PlayDuration, "forty", 42,
         "The \"Play(s):\" field does not hold a number: \"forty\""},
        {Setting::PlayDuration, "", 42, "The \"Play(s):\" field does not hold a number: \"\""},
        {Setting::RevealTime, "99999999999", 15,
         "The \"Reveal(s):\" field holds a number that is too large: \"99999999999\""},
        {Setting::RevealTime, "0", 0, ""},
        {Setting::FadeInTime, "0.25", 0.25, ""},
        {Setting::FadeInTime, ".", 1.0, "The \"Fade In:\" field does not hold a number: \".\""},
        {Setting::FadeOutTime, "2.5", 2.5, ""},
        {Setting::FadeOutTime, "slow", 1.0,
         "The \"Fade Out:\" field does not hold a number: \"slow\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(time_setting_label(c.setting).toStdString() + " " + c.text);
        WatchedSettings w;
        // Taken before the edit, since it decides further down whether a change signal is due.
        const double before = w.owner.value().seconds(c.setting);
        w.owner.set_time_text(c.setting, QString::fromUtf8(c.text));
        const bool readable = QString::fromUtf8(c.failure).isEmpty();
        EXPECT_EQ(w.owner.readable(c.setting), readable);
        EXPECT_DOUBLE_EQ(w.owner.value().seconds(c.setting), c.seconds);
        const Result<double> read = w.read(c.setting);
        ASSERT_EQ(read.ok(), readable);
        if (readable) {
            EXPECT_DOUBLE_EQ(*read, c.seconds);
        } else {
            EXPECT_EQ(read.error(), QString::fromUtf8(c.failure));
        }
        // Said once, and only when the number or its readability moved.
        const bool moved = !readable || before != c.seconds;
        // "forty" leaves the number at 42 but makes the field unreadable, which is one change. A
        // readable text that gives the number already held is none.
        EXPECT_EQ(w.changes, moved ? std::vector<Setting>{c.setting} : std::vector<Setting>{});
        // The other settings are untouched.
        for (const Setting other : TIME_SETTINGS) {
            // Nothing else was edited, so the others must still equal the defaults; this catches a
            // text stored under the wrong setting.
            if (other != c.setting) {
                EXPECT_TRUE(w.owner.readable(other));
                EXPECT_DOUBLE_EQ(w.owner.value().seconds(other), ConsoleSettings{}.seconds(other));
            }
        }
    }
}

TEST(ConsoleSettings, ACorrectedTextReadsAgain) {
    WatchedSettings w;
    w.owner.set_time_text(Setting::PlayDuration, QStringLiteral("lots"));
    w.owner.set_time_text(Setting::PlayDuration, QStringLiteral("still lots"));
    EXPECT_FALSE(w.owner.play_duration().ok());
    w.owner.set_time_text(Setting::PlayDuration, QStringLiteral("42"));
    ASSERT_TRUE(w.owner.play_duration().ok());
    EXPECT_EQ(*w.owner.play_duration(), 42);
    // "lots" makes the field unreadable, the first change. "still lots" leaves it unreadable with
    // the same number, so nothing is said. "42" makes it readable again, the second change, even
    // though 42 was the number held all along.
    EXPECT_EQ(w.changes, (std::vector<Setting>{Setting::PlayDuration, Setting::PlayDuration}));
}

// What a field takes as typed, and so what a remembered time must be to come back.
TEST(ConsoleSettings, ARememberedTimeComesBackOnlyAsItsFieldWouldTakeIt) {
    struct Case {
        Setting setting;
        const char* text;
        TimeText check;
    };
    // Whole-second fields take up to six digits, so 999999 passes and 1000000 does not; fades take
    // up to three decimals, so 0.125 passes and 0.1255 does not. Partial marks a text that more
    // typing could complete, such as "" or ".". This is stricter than set_time_text(), which
    // accepts " 25 " and "42.9". AutoPlay is no time, so even "1" is refused.
    const Case cases[] = {
        {Setting::StartOffset, "12", TimeText::Complete},
        {Setting::StartOffset, "999999", TimeText::Complete},
        {Setting::StartOffset, "1000000", TimeText::Refused},
        {Setting::StartOffset, "", TimeText::Partial},
        {Setting::StartOffset, "-5", TimeText::Refused},
        {Setting::PlayDuration, "4.5", TimeText::Refused},
        {Setting::PlayDuration, "abc", TimeText::Refused},
        {Setting::RevealTime, " 8", TimeText::Refused},
        {Setting::FadeInTime, "0.5", TimeText::Complete},
        {Setting::FadeInTime, ".5", TimeText::Complete},
        {Setting::FadeInTime, ".", TimeText::Partial},
        {Setting::FadeInTime, "0.125", TimeText::Complete},
        {Setting::FadeInTime, "0.1255", TimeText::Refused},
        {Setting::FadeOutTime, "2 s", TimeText::Refused},
        {Setting::FadeOutTime, "1,5", TimeText::Refused},
        {Setting::AutoPlay, "1", TimeText::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.setting)) + " " + c.text);
        EXPECT_EQ(check_time_text(c.setting, QString::fromUtf8(c.text)), c.check);
        // Only times can be restored from text, so the AutoPlay row ends with the check above.
        if (!is_time_setting(c.setting)) {
            continue;
        }
        SettingsOwner owner;
        const bool taken = owner.restore_time_text(c.setting, QString::fromUtf8(c.text));
        // Partial counts as not taken, just like Refused.
        EXPECT_EQ(taken, c.check == TimeText::Complete);
        // Unlike a bad text typed into the field, a refused remembered one leaves no failure
        // behind: the default stays and is readable.
        EXPECT_TRUE(owner.readable(c.setting));
        if (!taken) {
            EXPECT_DOUBLE_EQ(owner.value().seconds(c.setting),
                             ConsoleSettings{}.seconds(c.setting));
        }
    }
}

TEST(ConsoleSettings, ATimeIsShownAsItsFieldWritesIt) {
    struct Case {
        Setting setting;
        double seconds;
        const char* shown;
    };
    // Whole-second settings are shown without a point. Fades have at least one decimal, so 0
    // becomes "0.0", and more only where needed, as in "0.25" and "0.001".
    const Case cases[] = {
        {Setting::StartOffset, 30, "30"},        {Setting::PlayDuration, 0, "0"},
        {Setting::RevealTime, 999999, "999999"}, {Setting::FadeInTime, 1.0, "1.0"},
        {Setting::FadeInTime, 0.25, "0.25"},     {Setting::FadeOutTime, 2.5, "2.5"},
        {Setting::FadeOutTime, 0.001, "0.001"},  {Setting::FadeOutTime, 0, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(time_text(c.setting, c.seconds), QString::fromUtf8(c.shown));
        // Shown and read back, it is the same number.
        SettingsOwner owner;
        // time_text() must produce only texts that check_time_text() calls Complete, otherwise a
        // saved time would be lost on its way back.
        ASSERT_TRUE(owner.restore_time_text(c.setting, time_text(c.setting, c.seconds)));
        EXPECT_DOUBLE_EQ(owner.value().seconds(c.setting), c.seconds);
    }
}

TEST(ConsoleSettings, FontSizesAreKeptInTheirRangesAndOnlyTheTwoLayoutsAreTaken) {
    struct FontCase {
        Setting setting;
        int asked;
        int kept;
    };
    // Card sizes are clamped to 8–16 and TV sizes to 30–100: asking for 5 keeps 8, and asking for
    // 1000 keeps 100. The rows include both ends of each range, which must pass unchanged.
    const FontCase fonts[] = {
        {Setting::CardFontSize, 5, 8},   {Setting::CardFontSize, 8, 8},
        {Setting::CardFontSize, 14, 14}, {Setting::CardFontSize, 16, 16},
        {Setting::CardFontSize, 40, 16}, {Setting::TvFontSize, -1, 30},
        {Setting::TvFontSize, 30, 30},   {Setting::TvFontSize, 85, 85},
        {Setting::TvFontSize, 100, 100}, {Setting::TvFontSize, 1000, 100},
        {Setting::CardFontSize, 11, 11}, {Setting::TvFontSize, 60, 60},
    };
    for (const FontCase& c : fonts) {
        SCOPED_TRACE(std::to_string(c.asked));
        WatchedSettings w;
        const bool card = c.setting == Setting::CardFontSize;
        card ? w.owner.set_card_font_size(c.asked) : w.owner.set_tv_font_size(c.asked);
        const ConsoleSettings& v = w.owner.value();
        EXPECT_EQ(card ? v.card_font_size : v.tv_font_size, c.kept);
        const int default_size =
            card ? ConsoleSettings{}.card_font_size : ConsoleSettings{}.tv_font_size;
        // A change is judged by the size kept, not the size asked: a request that ends at the
        // default reports nothing.
        EXPECT_EQ(w.changes.size(), c.kept == default_size ? 0u : 1u);
    }

    struct LayoutCase {
        const char* asked;
        bool taken;
        const char* kept;
    };
    // Refused texts leave the fresh owner's "2" in place. The match is exact, so " 1" with its
    // leading space is refused.
    const LayoutCase layouts[] = {{"1", true, "1"},
                                  {"2", true, "2"},
                                  {"3", false, "2"},
                                  {"", false, "2"},
                                  {" 1", false, "2"}};
    for (const LayoutCase& c : layouts) {
        SCOPED_TRACE(c.asked);
        SettingsOwner owner;
        EXPECT_EQ(owner.set_print_layout(QString::fromUtf8(c.asked)), c.taken);
        EXPECT_EQ(owner.value().print_layout, QString::fromUtf8(c.kept));
    }
}

TEST(AsciiJson, WritesOneAsciiLineWithTheStoresSeparatorsAndEscapes) {
    // The ordered type keeps keys as inserted, so "b game" comes before "a" in the expected line;
    // a sorted object would swap them.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    // The slash ends the hex escape before it and must come out unescaped. Quote, backslash, tab
    // and newline get their short escapes, the control character and the accented letter the
    // four-digit form.
    doc["b game"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"file", "/m/a\\b.mp3"}, {"title", "Say \"hi\"\t\n\x01/é"}}});
    doc["a"] = nlohmann::ordered_json::array();
    // The first character of this key lies beyond 16 bits, so it is written as two escapes, a
    // surrogate pair, while the two after it take one each.
    doc["\xF0\x9F\x8E\xA4 日本"] = nlohmann::ordered_json::object();
    EXPECT_EQ(to_ascii_json(doc),
              "{\"b game\": [{\"file\": \"/m/a\\\\b.mp3\", \"title\": \"Say "
              "\\\"hi\\\"\\t\\n\\u0001/\\u00e9\"}], "
              "\"a\": [], \"\\ud83c\\udfa4 \\u65e5\\u672c\": {}}");
    EXPECT_EQ(to_ascii_json(nlohmann::ordered_json::object()), "{}");
}

}  // namespace
