// The track table's rows over the chosen game's shared track list: edits reach the library's
// list, and what is known of a track (that it cannot play, the start the host set) stays with its
// file whatever happens to the rows.

#include "app/track_table_model.h"
#include "common/palette.h"

#include <QBrush>
#include <QColor>

#include <gtest/gtest.h>

namespace {

// What the host sees of one row, gathered into a value so that a whole table can be compared at
// once. The defaults describe an unmarked row, which lets expectations such as {"A"} stay short.
struct Row {
    QString text{};
    bool red = false;
    QString tooltip{};
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const TrackTableModel& model) {
    std::vector<Row> out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex cell = model.index(r, 0);
        // A row without a colour of its own yields a default brush, which is black, so it counts
        // as not red.
        out.push_back({cell.data().toString(),
                       cell.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(TALVIX_RED),
                       cell.data(Qt::ToolTipRole).toString()});
    }
    return out;
}

// The test framework finds this by its name and argument type, and uses it to print rows readably
// when a comparison fails.
void PrintTo(const Row& row, std::ostream* os) {
    *os << "{" << row.text.toStdString() << (row.red ? ", red" : "") << ", "
        << row.tooltip.toStdString() << "}";
}

// One file appears twice under two titles, so a mark kept by file must show on both rows, while a
// mark kept by row number would not. Each call makes a fresh list.
TrackListPtr game() {
    return std::make_shared<TrackList>(
        TrackList{{QStringLiteral("/m/a.mp3"), QStringLiteral("A")},
                  {QStringLiteral("/m/b.mp3"), QStringLiteral("B")},
                  {QStringLiteral("/m/c.mp3"), QStringLiteral("C")},
                  {QStringLiteral("/m/b.mp3"), QStringLiteral("B2")}});
}

TEST(TrackTableModel, OneColumnUnderTheSongTitleHeading) {
    TrackTableModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Song Title"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::UserRole).toString(),
              QStringLiteral("Title"));
    const TrackListPtr tracks = game();
    model.show_tracks(tracks);
    EXPECT_EQ(rows(model), (std::vector<Row>{{"A"}, {"B"}, {"C"}, {"B2"}}));
    // A null list is allowed and empties the table. Asking for a track then gives null.
    model.show_tracks(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.track_at(0), nullptr);
}

TEST(TrackTableModel, MarksStayWithTheirFileWhenRowsMoveOrTheTableIsFilledAgain) {
    TrackTableModel model;
    const TrackListPtr tracks = game();
    model.show_tracks(tracks);
    model.set_cannot_play(QStringLiteral("/m/b.mp3"), QStringLiteral("missing: b.mp3"));
    model.set_cannot_play(QStringLiteral("/m/c.mp3"), QStringLiteral("0:02 long, needs 0:03"));
    const std::vector<Row> marked = {{"A"},
                                     {"B", true, "missing: b.mp3"},
                                     {"C", true, "0:02 long, needs 0:03"},
                                     {"B2", true, "missing: b.mp3"}};
    EXPECT_EQ(rows(model), marked);

    // The first row goes: every mark moves up with its track.
    ASSERT_TRUE(model.remove(0));
    EXPECT_EQ(*tracks, (TrackList{{QStringLiteral("/m/b.mp3"), QStringLiteral("B")},
                                  {QStringLiteral("/m/c.mp3"), QStringLiteral("C")},
                                  {QStringLiteral("/m/b.mp3"), QStringLiteral("B2")}}));
    EXPECT_EQ(rows(model), std::vector<Row>(marked.begin() + 1, marked.end()));
    EXPECT_FALSE(model.remove(3));

    // Filled anew with the same game (a resumed round): the marks are there at once.
    model.show_tracks(nullptr);
    model.show_tracks(tracks);
    EXPECT_EQ(rows(model), std::vector<Row>(marked.begin() + 1, marked.end()));

    model.clear_cannot_play();
    EXPECT_EQ(rows(model), (std::vector<Row>{{"B"}, {"C"}, {"B2"}}));
}

TEST(TrackTableModel, ARenameChangesTheSharedTrackAndItsRow) {
    TrackTableModel model;
    const TrackListPtr tracks = game();
    model.show_tracks(tracks);
    // The title is stored as given, with its spaces. Four rows have indexes 0 to 3, so 4 and -1
    // are both refused.
    ASSERT_TRUE(model.rename(1, QStringLiteral("  New  ")));
    EXPECT_EQ((*tracks)[1].title, QStringLiteral("  New  "));
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("  New  "));
    EXPECT_FALSE(model.rename(4, QStringLiteral("x")));
    EXPECT_FALSE(model.rename(-1, QStringLiteral("x")));
}

TEST(TrackTableModel, TheHostsStartTrailsTheTitle) {
    TrackTableModel model;
    const TrackListPtr tracks = game();
    model.show_tracks(tracks);
    model.set_host_start(QStringLiteral("/m/a.mp3"), 83.0);
    // The display keeps one decimal: 5.46 becomes 0:05.5, while the whole 83 shows as 1:23 without
    // any. When a track also cannot play, that reason comes first in the tooltip and the start
    // follows on a second line.
    model.set_host_start(QStringLiteral("/m/c.mp3"), 5.46);
    model.set_cannot_play(QStringLiteral("/m/c.mp3"), QStringLiteral("missing: c.mp3"));
    EXPECT_EQ(rows(model),
              (std::vector<Row>{
                  {"A  \u00b7  1:23", false, "Plays from 1:23, the start set for this track"},
                  {"B"},
                  {"C  \u00b7  0:05.5", true,
                   "missing: c.mp3\nPlays from 0:05.5, the start set for this track"},
                  {"B2"}}));
    // What the host edits is the title alone.
    EXPECT_EQ(model.index(0, 0).data(Qt::EditRole).toString(), QStringLiteral("A"));
    model.set_host_start(QStringLiteral("/m/a.mp3"), std::nullopt);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("A"));
    // The map replaces all starts rather than adding to them: B gets 600 seconds, shown as 10:00,
    // and C loses the start it had because the map does not name it.
    model.set_host_starts({{QStringLiteral("/m/b.mp3"), 600}});
    EXPECT_EQ(rows(model)[1].text, QStringLiteral("B  \u00b7  10:00"));
    EXPECT_EQ(rows(model)[2].text, QStringLiteral("C"));
}

}  // namespace
