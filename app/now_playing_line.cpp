/*
 * Draws a label's text itself instead of leaving it to QLabel. setText() stores the whole string
 * and asks for a repaint; paintEvent() then has shown_lines() break it anew for the current font
 * and width, so no stored line breaks can go stale.
 */
#include "app/now_playing_line.h"

#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>

NowPlayingLine::NowPlayingLine(const QString& text, const QFont& font, int width, QWidget* parent)
    : QLabel(parent) {
    setFont(font);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // paintEvent() steps its rows by the same line spacing: at 20 pixels a row, the box is 40
    // high.
    setFixedSize(width, QFontMetrics(font).lineSpacing() * LINES);
    setText(text);
}

void NowPlayingLine::setText(const QString& text) {
    QLabel::setText(text);
    setToolTip(text);
    setAccessibleName(text);
    update();
}

QStringList NowPlayingLine::shown_lines() const {
    const QString full = text();
    const QFontMetrics metrics(font());
    const int width = contentsRect().width();
    QTextLayout layout(full, font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the length is
        // read or the next line is created.
        line.setLineWidth(width);
        if (lines.size() == LINES - 1) {
            // The last line that fits takes the rest of the text, cut with an ellipsis.
            const QString rest = full.mid(line.textStart()).simplified();
            // A rest that fits the width comes back unchanged, without an ellipsis.
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << full.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void NowPlayingLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // QLabel's own painting is not called, so a style sheet's background and border have to be
    // drawn here, before the text.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int step = QFontMetrics(font()).lineSpacing();
    int top = area.top();
    for (const QString& line : shown_lines()) {
        painter.drawText(QRect(area.left(), top, area.width(), step),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        top += step;
    }
}
