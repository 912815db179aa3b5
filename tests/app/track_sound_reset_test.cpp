/*
 * Runs the app's master reset twice against one saved per-track sound file: a "no" to the question
 * leaves the file in place, and a "yes" deletes it and tells the host so.
 */
#include "playback/track_sound_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QDir>
#include <QFile>

namespace {

class TrackSoundResetTest : public AppTest {};

}  // namespace

TEST_F(TrackSoundResetTest, MasterResetDeletesTheTrackSoundStoreAndNoKeepsIt) {
    TalvixBingoApp& a = start_app();
    const QString path = QDir(AppPeer(a).constants().DATA_FOLDER).filePath(TRACK_SOUND_FILE_NAME);
    TrackSoundStore store;
    store[QStringLiteral("/music/a.mp3")] = TrackSound{12.0, std::nullopt};
    ASSERT_TRUE(save_track_sound_store(path, store));

    // Answers are queued ahead of the call because the reset asks while it runs.
    dialogs.yes_no_answers.push_back(false);
    a.wipe_all_memory();
    EXPECT_TRUE(QFile::exists(path));

    dialogs.yes_no_answers.push_back(true);
    a.wipe_all_memory();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(dialogs.saw(QStringLiteral("Reset"), QStringLiteral("System wiped clean.")));
}
