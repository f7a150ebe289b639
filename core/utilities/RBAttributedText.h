#pragma once
// A plain styled text for list cells: one foreground colour for the whole
// text, elided at the end when it does not fit. The interface kit's cells
// draw it.

#include <QColor>
#include <QString>
#include <Qt>

struct RBAttributedText
{
    QString text;
    QColor foreground = QColor(Qt::black);
    Qt::TextElideMode elideMode = Qt::ElideRight;

    bool operator==(const RBAttributedText &other) const = default;

    // The same text in another colour.
    RBAttributedText withColor(const QColor &color) const
    {
        RBAttributedText copy = *this;
        copy.foreground = color;
        return copy;
    }
};
