/*
 * Checks how the command line turns into a decision and how a finished start is judged. The first
 * tests hand argument lists to parse_command_line through the parse helper and read the returned
 * fields: whether to run, whether to quit after the start, the exit status and the texts for the
 * two output streams. They need no fixture. The StartReportTest cases build a console with
 * AppTest, then pass its root window, the app and an asset folder to report_start, which answers
 * with an exit status and a text.
 */
#include "app/build_info.h"
#include "app/command_line.h"
#include "tests/support/app_fixture.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts a program name in front, as argv has it, so a test lists the options alone: parse({})
// passes just {"dorravan"}.
CommandLine parse(const QStringList& options) {
    return parse_command_line(QStringList{QStringLiteral("dorravan")} + options);
}

TEST(CommandLine, NoOptionsStartsTheProgramAsUsual) {
    const CommandLine command = parse({});
    EXPECT_TRUE(command.run);
    EXPECT_FALSE(command.quit_after_start);
    EXPECT_TRUE(command.out_text.isEmpty());
    EXPECT_TRUE(command.error_text.isEmpty());
}

TEST(CommandLine, VersionPrintsTheNameAndTheVersionFromTheBuild) {
    for (const QString& option : {QStringLiteral("--version"), QStringLiteral("-v")}) {
        const CommandLine command = parse({option});
        EXPECT_FALSE(command.run) << option.toStdString();
        EXPECT_EQ(command.exit_status, 0);
        // The adjacent literals are joined at compile time, so DORRAVAN_VERSION has to be a string
        // literal.
        EXPECT_EQ(command.out_text, QStringLiteral("Dorravan " DORRAVAN_VERSION "\n"));
        EXPECT_TRUE(command.error_text.isEmpty());
    }
    // Pins the number itself: a new version in the build has to be entered here too.
    EXPECT_EQ(QStringLiteral(DORRAVAN_VERSION), QStringLiteral("1.0.0"));
}

TEST(CommandLine, HelpListsTheOptionsButNotTheSmokeTestOne) {
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const CommandLine command = parse({option});
        EXPECT_FALSE(command.run);
        EXPECT_EQ(command.exit_status, 0);
        EXPECT_TRUE(command.out_text.contains(QStringLiteral("--version")));
        EXPECT_TRUE(command.out_text.contains(QStringLiteral("--help")));
        EXPECT_TRUE(command.out_text.startsWith(QStringLiteral("Usage: dorravan [options]\n")));
        EXPECT_TRUE(command.out_text.contains(QStringLiteral("music bingo")));
        EXPECT_FALSE(command.out_text.contains(QStringLiteral("--help-all")));
        EXPECT_FALSE(command.out_text.contains(QStringLiteral("quit-after-start")));
        EXPECT_TRUE(command.error_text.isEmpty());
    }
}

TEST(CommandLine, AnythingUnknownPrintsTheHelpToStandardErrorAndEndsWithStatusTwo) {
    struct Case {
        QStringList arguments;
        QString named;  // what the error line names
    };
    // An unknown long option, an unknown short one, a value for an option that takes none, a stray
    // argument, and a known option followed by an unknown one, which must not start the program
    // either.
    const Case cases[] = {
        {{QStringLiteral("--fullscreen")}, QStringLiteral("fullscreen")},
        {{QStringLiteral("-x")}, QStringLiteral("x")},
        {{QStringLiteral("--version=2")}, QStringLiteral("version")},
        {{QStringLiteral("songs.mp3")}, QStringLiteral("songs.mp3")},
        {{QStringLiteral("--quit-after-start"), QStringLiteral("--nope")}, QStringLiteral("nope")},
    };
    for (const Case& c : cases) {
        const CommandLine command = parse(c.arguments);
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_FALSE(command.run);
        EXPECT_EQ(command.exit_status, 2);
        EXPECT_TRUE(command.out_text.isEmpty());
        // Takes the text before the first newline. For --version=2 a search of the whole text
        // would prove nothing, since the usage below lists --version anyway.
        const QString first_line = command.error_text.section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(first_line.contains(c.named)) << first_line.toStdString();
        EXPECT_TRUE(command.error_text.contains(QStringLiteral("Usage:")));
        EXPECT_TRUE(command.error_text.contains(QStringLiteral("--version")));
    }
}

TEST(CommandLine, QuitAfterStartStillStartsTheProgram) {
    const CommandLine command = parse({QStringLiteral("--quit-after-start")});
    EXPECT_TRUE(command.run);
    EXPECT_TRUE(command.quit_after_start);
}

using StartReportTest = AppTest;

TEST_F(StartReportTest, ShownConsoleWithEveryAssetReportsSuccessNamingTheFolder) {
    TalvixBingoApp& a = start_app();
    const StartReport report = report_start(&root(), &a, QStringLiteral(DORRAVAN_ASSET_DIR));
    EXPECT_EQ(report.exit_status, 0);
    EXPECT_EQ(report.text, QStringLiteral("The console is shown, with its assets from %1.")
                               .arg(QDir::toNativeSeparators(QStringLiteral(DORRAVAN_ASSET_DIR))));
}

TEST_F(StartReportTest, MissingAssetsAreNamedAndFail) {
    QTemporaryDir resources;
    // Just the logo is copied, so the other assets are missing. A failed copy ends the test here,
    // before it could look like a wrong report.
    ASSERT_TRUE(
        QFile::copy(QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QStringLiteral("logo.png")),
                    QDir(resources.path()).filePath(QStringLiteral("logo.png"))));
    TalvixBingoApp& a = start_app(resources.path());
    const StartReport report = report_start(&root(), &a, resources.path());
    EXPECT_EQ(report.exit_status, 1);
    // The missing names come as one list, so their order matters here as well.
    EXPECT_TRUE(report.text.contains(QStringLiteral("qrcode.png, tv_background.jpg")))
        << report.text.toStdString();
    EXPECT_FALSE(report.text.contains(QStringLiteral("logo.png")));
}

TEST_F(StartReportTest, AHiddenConsoleFails) {
    TalvixBingoApp& a = start_app();
    root().hide();
    EXPECT_EQ(report_start(&root(), &a, QStringLiteral(DORRAVAN_ASSET_DIR)).exit_status, 1);
    // A null app must be accepted and answered with status 1; the window is still hidden from
    // above.
    EXPECT_EQ(report_start(&root(), nullptr, QStringLiteral(DORRAVAN_ASSET_DIR)).exit_status, 1);
}

}  // namespace
