/*
 * Starts the app in a home folder that each test arranges beforehand and checks what startup makes
 * of it: which data folder it settles on, what it does when a component, the win sound or the
 * sound device fails, and what it puts off until the console is up. Tests use start_app when they
 * need a running app, and start_up with their own options when they need the outcome, where the
 * window or the app may be absent. Some work and its messages come only once events are processed,
 * so those tests wait before they count boxes. The last test builds the manual's text without an
 * app.
 */
#include "app/build_info.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A resource folder holding only what a test puts in it.
class ResourceDir {
public:
    QString path() const { return dir_.path(); }
    // QFile::copy does not overwrite, so a name can be added only once to the same folder.
    void add_copy(const QString& name, const QString& from) {
        ASSERT_TRUE(QFile::copy(from, dir_.filePath(name)));
    }
    void add_bytes(const QString& name, const QByteArray& bytes) {
        write_all(dir_.filePath(name), bytes);
    }

private:
    // Removed with its contents when the ResourceDir goes out of scope, so the files exist only
    // until the end of the test body.
    QTemporaryDir dir_;
};

// DORRAVAN_ASSET_DIR is a string literal supplied by the build, so the path is fixed when the
// tests are compiled.
QString shipped(const QString& name) {
    return QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(name);
}

// Finds the text by widget type and object name, so the manual window has to keep a QPlainTextEdit
// named "manualText".
QString manual_text(QWidget* manual) {
    return manual->findChild<QPlainTextEdit*>(QStringLiteral("manualText"))->toPlainText();
}

using StartupTest = AppTest;

TEST_F(StartupTest, FirstStartMakesTheDataFolderOnTheDesktopWithEmptyStores) {
    // Desktop is made first so that only the data folder itself is missing; the next test covers a
    // home without a Desktop.
    QDir().mkpath(in_home(QStringLiteral("Desktop")));
    TalvixBingoApp& a = start_app();
    const QString data = in_home(QStringLiteral("Desktop/Talvix_Music_Bingo"));
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(AppPeer(a).constants().DATA_FOLDER, data);
    EXPECT_EQ(AppPeer(a).constants().LIBRARY_FILE, data + QStringLiteral("/talvix_library.json"));
    EXPECT_EQ(AppPeer(a).constants().CARDS_FILE,
              data + QStringLiteral("/talvix_active_cards.json"));
    EXPECT_EQ(AppPeer(a).constants().WIN_SOUND_PATH, data + QStringLiteral("/win.wav"));
    // The stores start out empty in memory only: a first start makes the folder but writes neither
    // file.
    EXPECT_FALSE(QFileInfo::exists(AppPeer(a).constants().LIBRARY_FILE));
    EXPECT_FALSE(QFileInfo::exists(AppPeer(a).constants().CARDS_FILE));
    EXPECT_TRUE(a.games_library.empty());
    EXPECT_TRUE(a.card_database.empty());
    EXPECT_EQ(root().windowTitle(), QStringLiteral("Dorravan"));
    // Tests the one flag, because the window state can hold others beside it, such as the active
    // state.
    EXPECT_TRUE(root().windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(dialogs.shown.empty());
    a.show_manual();
    // The manual shows the path with the platform's own separators, so the expected text is
    // converted in the same way.
    EXPECT_TRUE(
        manual_text(AppPeer(a).manual_windows().back())
            .contains(QStringLiteral("   - Data Folder: ") + QDir::toNativeSeparators(data)));
}

TEST_F(StartupTest, AMissingDesktopFolderIsCreatedWithTheDataFolder) {
    // Guards the premise: if the fixture made a Desktop, the test would no longer cover its
    // creation.
    ASSERT_FALSE(QFileInfo::exists(in_home(QStringLiteral("Desktop"))));
    TalvixBingoApp& a = start_app();
    EXPECT_TRUE(QFileInfo(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo"))).isDir());
    EXPECT_EQ(AppPeer(a).constants().DATA_FOLDER,
              in_home(QStringLiteral("Desktop/Talvix_Music_Bingo")));
}

TEST_F(StartupTest, ADesktopThatCannotTakeTheFolderFallsBackToDocuments) {
    // A file where the Desktop folder should be: creation fails even for root.
    write_all(in_home(QStringLiteral("Desktop")), "not a folder");
    TalvixBingoApp& a = start_app();
    const QString documents = in_home(QStringLiteral("Documents/Talvix_Music_Bingo"));
    EXPECT_EQ(AppPeer(a).constants().DATA_FOLDER, documents);
    EXPECT_TRUE(QFileInfo(documents).isDir());
    // The manual has to name the folder really in use, not the Desktop path that failed.
    a.show_manual();
    EXPECT_TRUE(
        manual_text(AppPeer(a).manual_windows().back())
            .contains(QStringLiteral("Data Folder: ") + QDir::toNativeSeparators(documents)));
}

TEST_F(StartupTest, NeitherFolderCanBeCreatedEndsWithStatusOneBeforeAnyWindow) {
    // Plain files occupy both names, so no folder can be made beneath either of them.
    write_all(in_home(QStringLiteral("Desktop")), "x");
    write_all(in_home(QStringLiteral("Documents")), "x");
    StartupOptions options = startup_options();
    // Calls start_up directly because the outcome itself is under test: status 1 with neither a
    // window nor an app.
    StartupOutcome outcome = start_up(options);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_FALSE(outcome.root);
    EXPECT_FALSE(outcome.app);
    // The reason comes back as text that names Documents, the second place tried. No box is shown.
    EXPECT_TRUE(outcome.error_text.contains(QStringLiteral("Documents")));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StartupTest, AnExistingEntryIsUsedAsTheDataFolderWithoutChecks) {
    write_all(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo")), "a file, not a folder");
    // Asks for the folder without starting an app. An entry that already exists is accepted as it
    // is, even though this one is a file.
    Result<QString> folder = resolve_data_folder(home());
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, in_home(QStringLiteral("Desktop/Talvix_Music_Bingo")));
}

TEST_F(StartupTest, AFailingComponentShowsOnlyTheMissingLibrariesBoxOnAHiddenWindow) {
    StartupOptions options = startup_options();
    // Replaces the early component check with one that fails, so the result does not depend on
    // what is installed.
    options.component_check = [] {
        return Result<void>(Failure{QStringLiteral("no card sheet writer")});
    };
    StartupOutcome outcome = start_up(options);
    // Unlike a data folder that cannot be made, which gives 1, a missing component ends with
    // status 0 and without running the event loop.
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_FALSE(outcome.run_event_loop);
    EXPECT_FALSE(outcome.app);
    // The window object exists although the app does not, and it stays hidden while the box is
    // shown.
    ASSERT_TRUE(outcome.root);
    EXPECT_FALSE(outcome.root->isVisible());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Missing Libraries: no card sheet writer"));
    // The data folder is already there, so it is made even in a start that the component check
    // then ends.
    EXPECT_TRUE(QFileInfo(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo"))).isDir());
}

TEST_F(StartupTest, TheRealComponentChecksPassOnThisMachine) {
    // Runs the real early and late checks, where the tests around this one put in their own.
    for (const ComponentCheck& component :
         {ComponentCheck(check_required_components), ComponentCheck(check_late_components)}) {
        Result<void> check = component();
        // The streamed text is evaluated only when the expectation fails, so error() is not called
        // on a successful result.
        EXPECT_TRUE(check.ok()) << check.error().toStdString();
    }
}

// The decoders are checked once the console is up; what that check finds is told as any other
// missing component is, and the program ends when the box is closed.
TEST_F(StartupTest, ADecoderFailureFoundOnceTheConsoleIsUpShowsTheMissingLibrariesBox) {
    StartupOptions options = startup_options();
    // The early check is left as the fixture sets it, so the console comes up and only the later
    // check fails.
    options.late_component_check = [] {
        return Result<void>(Failure{QStringLiteral("no decoders")});
    };
    StartupOutcome outcome = start_up(options);
    ASSERT_TRUE(outcome.root);
    EXPECT_TRUE(outcome.run_event_loop);
    EXPECT_TRUE(outcome.root->isVisible());
    // Nothing has been reported yet, because the late check waits for the event loop that is
    // started below.
    EXPECT_TRUE(dialogs.shown.empty());
    // The event loop the program runs: the box, once closed, ends it with status 0.
    QEventLoop loop;
    // A time limit: if the program does not end by itself within 5000 ms, the loop returns 99 and
    // the comparison with 0 fails instead of the test hanging.
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(99); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(outcome.root->isVisible());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Missing Libraries: no decoders"));
}

TEST_F(StartupTest, APassingDecoderCheckLeavesTheConsoleUpWithNothingShown) {
    // Records that the check has really run. Without it the test could pass simply by looking
    // before the check had its turn.
    bool checked = false;
    StartupOptions options = startup_options();
    options.late_component_check = [&checked] {
        checked = true;
        return Result<void>{};
    };
    StartupOutcome outcome = start_up(options);
    ASSERT_TRUE(outcome.root);
    ASSERT_TRUE(wait_until([&] { return checked; }));
    // A failed check hides the console in the very call that runs it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcome.root->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StartupTest, TheWinSoundInTheResourceFolderWinsOverTheDataFolders) {
    ResourceDir resources;
    resources.add_copy(QStringLiteral("win.wav"), shipped(QStringLiteral("win.wav")));
    // The data folder's copy is undecodable: were it chosen, audio would be disabled.
    write_all(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/win.wav")), "not audio");
    // The undecodable file in the data folder would leave win_sound unset, so having a win sound
    // shows that the resource folder's copy was used.
    TalvixBingoApp& a = start_app(resources.path());
    EXPECT_TRUE(a.audio_enabled);
    EXPECT_TRUE(a.win_sound);
}

TEST_F(StartupTest, AWinSoundOnlyInTheDataFolderBecomesTheWinSound) {
    ResourceDir resources;
    // QFile::copy does not create folders, and the app has not yet made this one.
    QDir().mkpath(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo")));
    ASSERT_TRUE(QFile::copy(shipped(QStringLiteral("win.wav")),
                            in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/win.wav"))));
    TalvixBingoApp& a = start_app(resources.path());
    EXPECT_TRUE(a.audio_enabled);
    EXPECT_TRUE(a.win_sound);
}

TEST_F(StartupTest, AnUndecodableWinSoundLosesOnlyTheChimeWithOneWarning) {
    ResourceDir resources;
    // The name is right but the content is not: it opens like a wave file and then holds no audio.
    resources.add_bytes(QStringLiteral("win.wav"), "RIFF garbage that is not a wave file");
    QTemporaryDir media;
    const QString track = QDir(media.path()).filePath(QStringLiteral("t.wav"));
    write_tone_wav(track, 1.0);
    TalvixBingoApp& a = start_app(resources.path());
    EXPECT_TRUE(a.audio_enabled);
    EXPECT_FALSE(a.win_sound);
    // The warning arrives after start_app has returned, so the test waits for it before counting.
    ASSERT_TRUE(wait_until([&] { return !dialogs.shown.empty(); }));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("warning"));
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("The win sound \"")));
    // The rest of the audio works: NEXT SONG >> plays.
    load_game_of(a, track, {QStringLiteral("T")});
    // The track lasts one second, so the default start of 30 seconds would lie beyond its end.
    a.console().ent_start_offset->setText(QStringLiteral("0"));
    play_next(a);
    EXPECT_EQ(a.current_song(), QStringLiteral("T"));
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    // The count stays at one, so playing a song does not repeat the warning about the win sound.
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(StartupTest, ASoundDeviceThatCannotOpenIsToldOnceAndTriedAgainByNextSong) {
    QTemporaryDir media;
    const QString track = QDir(media.path()).filePath(QStringLiteral("t.wav"));
    write_tone_wav(track, 1.0);
    // Kept so that it can be put back below: the environment belongs to the whole process, and
    // later tests would otherwise find the bad driver name.
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    // Set before start_app, because the device is opened during that start and the driver is
    // looked up then.
    qputenv("SDL_AUDIODRIVER", "no_such_audio_driver");
    TalvixBingoApp& a = start_app();
    EXPECT_FALSE(a.audio_enabled);
    ASSERT_TRUE(wait_until([&] { return !dialogs.shown.empty(); }));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("warning"));
    EXPECT_TRUE(
        dialogs.shown[0].text.startsWith(QStringLiteral("The sound device could not be opened: ")));
    EXPECT_TRUE(dialogs.shown[0].text.endsWith(
        QStringLiteral("NEXT SONG >> and PLAY / PAUSE will try again.")));

    load_game_of(a, track, {QStringLiteral("T")});
    a.console().ent_start_offset->setText(QStringLiteral("0"));
    // Still no device: NEXT SONG >> says so instead of doing nothing, and takes no song.
    QTest::mouseClick(a.btn_next(), Qt::LeftButton);
    wait_for_track(a);
    // The second box is an error where the first was a warning: the first came from the start,
    // this one answers the host's own click.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].kind, QStringLiteral("error"));
    EXPECT_TRUE(
        dialogs.shown[1].text.startsWith(QStringLiteral("The sound device could not be opened: ")));
    // The song is still in the queue, so a failed attempt costs the round nothing.
    EXPECT_EQ(a.play_queue().size(), 1u);

    // The device is there now (a USB interface plugged in late): PLAY / PAUSE opens it and plays.
    qputenv("SDL_AUDIODRIVER", driver.isEmpty() ? QByteArray("dummy") : driver);
    QTest::mouseClick(a.btn_play_pause(), Qt::LeftButton);
    wait_for_track(a);
    EXPECT_TRUE(a.audio_enabled);
    // The late opening has to load the win sound as well, not just make songs playable.
    EXPECT_TRUE(a.win_sound);
    EXPECT_EQ(a.current_song(), QStringLiteral("T"));
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    // Still the two earlier boxes: the attempt that succeeds adds no message.
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(StartupTest, NoWinSoundAnywhereLeavesAudioOn) {
    // Left empty, so the logo, the QR pictures and the TV background are missing along with the
    // win sound.
    ResourceDir resources;
    TalvixBingoApp& a = start_app(resources.path());
    EXPECT_TRUE(a.audio_enabled);
    EXPECT_FALSE(a.win_sound);
    EXPECT_FALSE(a.has_logo);
    EXPECT_FALSE(a.has_qr);
    EXPECT_FALSE(a.has_tv_bg);
    EXPECT_FALSE(a.has_host_qr);
}

TEST_F(StartupTest, TheWarningAboutCardsWithoutTwentyFiveTitlesShowsOverTheConsole) {
    // Builds {"Quiz": {"1": ["T0", ..., "T23"]}}, a card with 24 titles, one short of the 25 a
    // card needs.
    QByteArray cards = "{\"Quiz\": {\"1\": [";
    for (int i = 0; i < 24; ++i) {
        cards += (i > 0 ? ", " : "") + QByteArray("\"T") + QByteArray::number(i) + "\"";
    }
    cards += "]}}";
    write_all(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_active_cards.json")),
              cards);
    // One entry for each box. Comparing it with a single true checks both that one box was shown
    // and that the console stood behind it.
    std::vector<bool> console_shown;
    // Whether the box has the console, built and on screen, behind it.
    dialogs.on_show = [&](const ShownDialog&) {
        // qobject_cast gives null for a missing parent or one of another type, so either case is
        // recorded as false and does not crash.
        const auto* window = qobject_cast<const QMainWindow*>(dialogs.last_parent);
        console_shown.push_back(window != nullptr && window->isVisible() &&
                                window->centralWidget() != nullptr);
    };
    // Both the cards file and the on_show hook have to be in place before this call, since the
    // warning belongs to the start.
    start_app();
    ASSERT_TRUE(wait_until([&] { return !dialogs.shown.empty(); }));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("warning"));
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(
        QStringLiteral("Some cards in the card store do not hold 25 titles.")));
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("Game \"Quiz\": card 1")));
    EXPECT_EQ(console_shown, std::vector<bool>{true});
    EXPECT_EQ(dialogs.last_parent, &root());
}

// The first frame waits for neither: the icon's picture is decoded, and the sound device (with
// the mixer's libraries) opened, once the console is on the screen.
TEST_F(StartupTest, TheWindowIconAndTheSoundDeviceComeOnceTheConsoleHasBeenPainted) {
    StartupOptions options = startup_options();
    StartupOutcome outcome = start_up(options);
    ASSERT_TRUE(outcome.app);
    EXPECT_TRUE(outcome.root->isVisible());
    // Qt sets this attribute when a window is given its own icon. windowIcon() would be less
    // exact, because it can fall back to the application's icon.
    EXPECT_FALSE(outcome.root->testAttribute(Qt::WA_SetWindowIcon));
    EXPECT_FALSE(outcome.app->audio_enabled);
    // Read before events are processed again; the same conditions are expected to turn true after
    // the waits below.
    EXPECT_FALSE(AppPeer(*outcome.app).audio().is_open());
    ASSERT_TRUE(wait_until([&] { return outcome.root->testAttribute(Qt::WA_SetWindowIcon); }));
    EXPECT_FALSE(outcome.root->windowIcon().isNull());
    // Waits separately for the rest of the start, since the icon's arrival says nothing about
    // whether the sound device is open.
    ASSERT_TRUE(wait_for_start(*outcome.app));
    EXPECT_TRUE(outcome.app->audio_enabled);
    EXPECT_TRUE(AppPeer(*outcome.app).audio().is_open());
    EXPECT_TRUE(outcome.app->win_sound);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(UserManual, TextIsTheGuideWithTheBuildsVersionAndTheDataFolderOnItsFifthLine) {
    const QString text =
        build_user_manual_text(QStringLiteral("/home/h/Desktop/Talvix_Music_Bingo"));
    // split keeps empty parts, so blank lines count and the indexes below match the lines of the
    // text.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Fatal, because the fixed indexes below would be out of range on a shorter text.
    ASSERT_GT(lines.size(), 23);
    // The text begins with a line break, so index 0 is empty, the title is at 1 and the data
    // folder at 4, the fifth line.
    EXPECT_EQ(lines[0], QString());
    // DORRAVAN_VERSION is a string literal joined in at compile time, so the expected title
    // follows the build and needs no change for a new version.
    EXPECT_EQ(lines[1], QStringLiteral("DORRAVAN - HOST OPERATIONS GUIDE (v" DORRAVAN_VERSION ")"));
    EXPECT_EQ(lines[4],
              QStringLiteral("   - Data Folder: ") +
                  QDir::toNativeSeparators(QStringLiteral("/home/h/Desktop/Talvix_Music_Bingo")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("   - 'CONTINUE CURRENT': Resumes exactly where you left off.")));
    EXPECT_EQ(lines.back(), QString());  // it ends with a line break
}

}  // namespace
