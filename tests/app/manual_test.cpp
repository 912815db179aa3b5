/*
 * Opens the manual and checks its text against the running console: shortcuts, setting labels, the
 * version line, the folder of the round logs and the font. The shortcut lines, the log path and
 * the font are taken from the live app, so a manual that no longer agrees with them fails here.
 */
#include "app/build_info.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QDir>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using ManualTest = AppTest;

// The window opened last is the back of manual_windows(), and the text widget is found in it by
// object name; findChild() gives null when no child has that name.
QPlainTextEdit* open_manual(TalvixBingoApp& a) {
    a.show_manual();
    return AppPeer(a).manual_windows().back()->findChild<QPlainTextEdit*>(
        QStringLiteral("manualText"));
}

TEST_F(ManualTest, NamesEveryKeyOfTheConsoleWithTheButtonItPresses) {
    TalvixBingoApp& a = start_app();
    const QString manual = open_manual(a)->toPlainText();
    const QString prefix = QStringLiteral("Shortcut: ");
    int keyed = 0;
    for (const QPushButton* button : root().findChildren<QPushButton*>()) {
        if (!button->toolTip().startsWith(prefix)) {
            continue;
        }
        ++keyed;
        // A button reading "GO" with the tooltip "Shortcut: F5" asks for the line "   - F5: GO".
        const QString line = QStringLiteral("   - %1: %2\n")
                                 .arg(button->toolTip().mid(prefix.size()), button->text());
        EXPECT_TRUE(manual.contains(line)) << "missing: " << line.toStdString();
    }
    // Without this the loop would also pass when no tooltip starts with the prefix.
    EXPECT_GT(keyed, 0);
    // The guest screen's own keys.
    EXPECT_TRUE(manual.contains(QStringLiteral("F11 or a double click")));
    EXPECT_TRUE(manual.contains(QStringLiteral("Esc")));
}

TEST_F(ManualTest, CoversTheSettingsTheGameCheckResumeAndTheRoundLogs) {
    TalvixBingoApp& a = start_app();
    const QString manual = open_manual(a)->toPlainText();
    // value(1) is the second line, and an empty string if there is none.
    EXPECT_EQ(manual.split(QLatin1Char('\n')).value(1),
              QStringLiteral("DORRAVAN - HOST OPERATIONS GUIDE (v" DORRAVAN_VERSION ")"));
    const QString rounds = QDir::toNativeSeparators(
        QDir(AppPeer(a).constants().DATA_FOLDER).filePath(QStringLiteral("Rounds")));
    const QString topics[] = {
        QStringLiteral("AUTO-PLAY on"),
        QStringLiteral("AUTO-PLAY off"),
        QStringLiteral("Start(s):"),
        QStringLiteral("Play(s):"),
        QStringLiteral("Reveal(s):"),
        QStringLiteral("Fade In:"),
        QStringLiteral("Fade Out:"),
        QStringLiteral("TV Font:"),
        QStringLiteral("game check"),
        QStringLiteral("cannot play are marked red"),
        QStringLiteral("asked whether to resume"),
        QStringLiteral("its log is written to: ") + rounds + QLatin1Char('\n'),
    };
    for (const QString& topic : topics) {
        EXPECT_TRUE(manual.contains(topic)) << "missing: " << topic.toStdString();
    }
}

TEST_F(ManualTest, EveryCharacterIsInTheFontTheManualIsShownIn) {
    TalvixBingoApp& a = start_app();
    const QPlainTextEdit* text = open_manual(a);
    const QFontMetrics metrics(text->font());
    // toUcs4() joins surrogate pairs, so a character beyond U+FFFF is looked up as one code point,
    // not as two halves.
    for (const char32_t ch : text->toPlainText().toUcs4()) {
        if (ch == U'\n') {
            continue;
        }
        EXPECT_TRUE(metrics.inFontUcs4(ch))
            << "U+" << std::hex << static_cast<unsigned>(ch) << " shows as a box";
    }
}

}  // namespace
