/*
 * Feeds a one-column Qt table from a shared track list and lays per-file verdicts and start times
 * over it. Row access goes through one bounds check, and the lookups by file path happen when a
 * cell is drawn, so a changed verdict or start only has to make the view ask again. Edits to the
 * list announce just their row, while changes to the path maps announce the whole table. Verdicts
 * that arrive one by one are gathered into a single queued announcement.
 */
#include "app/track_table_model.h"

#include "common/palette.h"

#include <QBrush>
#include <QColor>

#include <cmath>

TrackTableModel::TrackTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TrackTableModel::show_tracks(TrackListPtr tracks) {
    beginResetModel();
    tracks_ = std::move(tracks);
    endResetModel();
}

const TrackRecord* TrackTableModel::track_at(int row) const {
    // The negative test must come before the cast, which would turn -1 into a huge unsigned
    // number.
    if (!tracks_ || row < 0 || static_cast<std::size_t>(row) >= tracks_->size()) {
        return nullptr;
    }
    return &(*tracks_)[static_cast<std::size_t>(row)];
}

bool TrackTableModel::rename(int row, const QString& title) {
    if (track_at(row) == nullptr) {
        return false;
    }
    (*tracks_)[static_cast<std::size_t>(row)].title = title;
    const QModelIndex cell = index(row, 0);
    Q_EMIT dataChanged(cell, cell);
    return true;
}

bool TrackTableModel::remove(int row) {
    if (track_at(row) == nullptr) {
        return false;
    }
    // The view must hear of the removal before the list shrinks. First and last are inclusive, so
    // row, row means one row. Entries in the path maps stay.
    beginRemoveRows(QModelIndex(), row, row);
    tracks_->erase(tracks_->begin() + row);
    endRemoveRows();
    return true;
}

void TrackTableModel::set_cannot_play(const QString& file, const QString& reason) {
    // The verdict is stored at once, so cannot_play() answers correctly even before the view has
    // been told.
    cannot_play_[file] = reason;
    // The game check's verdicts can come by the hundred: the view hears of them once a turn of
    // the event loop, not once each.
    if (!change_pending_) {
        change_pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the signal goes out, so that a verdict set by a listener queues a
                // fresh announcement.
                change_pending_ = false;
                all_changed();
            },
            Qt::QueuedConnection);
    }
}

void TrackTableModel::clear_cannot_play() {
    if (cannot_play_.empty()) {
        return;
    }
    cannot_play_.clear();
    all_changed();
}

void TrackTableModel::set_host_start(const QString& file, std::optional<double> seconds) {
    // No value removes the entry, and if there was none, nothing changed and the view is left
    // alone.
    if (seconds) {
        host_starts_[file] = *seconds;
    } else if (host_starts_.erase(file) == 0) {
        return;
    }
    all_changed();
}

void TrackTableModel::set_host_starts(std::map<QString, double> starts) {
    host_starts_ = std::move(starts);
    all_changed();
}

int TrackTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !tracks_ ? 0 : static_cast<int>(tracks_->size());
}

int TrackTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant TrackTableModel::data(const QModelIndex& index, int role) const {
    const TrackRecord* track = index.column() == 0 ? track_at(index.row()) : nullptr;
    if (track == nullptr) {
        return {};
    }
    const auto problem = cannot_play_.find(track->file);
    const auto start = host_starts_.find(track->file);
    const bool has_start = start != host_starts_.end();
    switch (role) {
        // Both texts go into one arg() call, which fills the places in a single pass, so a title
        // containing "%2" stays as it is.
        case Qt::DisplayRole:
            // The host's start trails the title, so that titles still line up.
            return has_start ? QStringLiteral("%1  \u00b7  %2")
                                   .arg(track->title, start_text(start->second))
                             : track->title;
        // The bare title, so that an editor never takes the start text into the name.
        case Qt::EditRole:
            return track->title;
        case Qt::ForegroundRole:
            if (problem != cannot_play_.end()) {
                return QBrush(QColor(TALVIX_RED));
            }
            return {};
        case Qt::ToolTipRole: {
            QStringList lines;
            if (problem != cannot_play_.end()) {
                lines << problem->second;
            }
            if (has_start) {
                lines << QStringLiteral("Plays from %1, the start set for this track")
                             .arg(start_text(start->second));
            }
            return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
        }
        default:
            return {};
    }
}

QVariant TrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section != 0) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return QStringLiteral("Song Title");
    }
    if (role == Qt::UserRole) {
        return QStringLiteral("Title");
    }
    return {};
}

// A file can stand in more than one row; finding them costs more than a repaint of the rows in
// view, which is all that a change over the whole table costs.
void TrackTableModel::all_changed() {
    // With no rows, the last index would be row -1, which is not valid.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
    }
}

QString start_text(double seconds) {
    // Rounding to tenths comes before the split into minutes and seconds, so a carry reaches the
    // minutes: 59.96 becomes 600 tenths and shows "1:00", not "0:60". Negative values show "0:00".
    const long long tenths = std::llround(std::max(0.0, seconds) * 10.0);
    const long long whole = tenths / 10;
    QString text = QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (tenths % 10 != 0) {
        text += QStringLiteral(".%1").arg(tenths % 10);
    }
    return text;
}
