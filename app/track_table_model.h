#pragma once

#include "library/track.h"

#include <QAbstractTableModel>
#include <QString>

#include <map>
#include <optional>

// The track table's rows: the tracks of the game chosen, row i for track i of its list, which is
// shared with the library, so that a rename or a deletion made here is made there too. What the
// program knows of a track beside its record (whether it can play, the start the host set) is
// kept by file path, so that it stays with its track when rows move or the table is filled anew.
class TrackTableModel : public QAbstractTableModel {
public:
    explicit TrackTableModel(QObject* parent = nullptr);

    // The table shows `tracks` (none: no rows). What is known by file path stays.
    void show_tracks(TrackListPtr tracks);
    const TrackListPtr& tracks() const { return tracks_; }
    // The track of `row`, or nullptr.
    const TrackRecord* track_at(int row) const;

    // Both change the shared list and the row together; false for a row that is not there.
    bool rename(int row, const QString& title);
    bool remove(int row);

    // The game check's word on a file: one that cannot play shows red, with why in its tooltip.
    void set_cannot_play(const QString& file, const QString& reason);
    void clear_cannot_play();
    bool cannot_play(const QString& file) const { return cannot_play_.contains(file); }

    // The start the host set for a file, in seconds (none: the "Start(s):" setting).
    void set_host_start(const QString& file, std::optional<double> seconds);
    void set_host_starts(std::map<QString, double> starts);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void all_changed();

    // A change of the verdicts waits to be told to the view.
    bool change_pending_ = false;

    TrackListPtr tracks_;
    std::map<QString, QString> cannot_play_;
    std::map<QString, double> host_starts_;
};

// A start as the table shows it: "m:ss", with tenths when it has them ("1:23.5").
QString start_text(double seconds);
