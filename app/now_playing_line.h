#pragma once

#include <QLabel>
#include <QStringList>

// The console's now-playing line: always the same size, two lines high, so that a long title
// never moves the buttons below it. What does not fit ends in an ellipsis; the whole text stays
// the label's text, tooltip and accessible name.
//
// A plain word-wrapped QLabel under an alignment cannot do this: its size hint picks a narrow
// width (it halves its trial width while the text stays under four lines), while the layout
// gives it the height for the full column, so "PLAYING: Pub Classic Number 9" showed as
// "PLAYING: Pub".
class NowPlayingLine final : public QLabel {
    Q_OBJECT

public:
    NowPlayingLine(const QString& text, const QFont& font, int width, QWidget* parent);

    // Hides QLabel::setText, so that the tooltip and the accessible name follow the text.
    void setText(const QString& text);

    // The lines as they are drawn: at most two, the last one elided when the text runs on.
    QStringList shown_lines() const;

    static constexpr int LINES = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
};
