#pragma once
// Paints a progress bar into a row's frame with the widget's style: a value
// from 0 to 1, or an indeterminate bar whose moving chunk is placed by an
// animation phase that the row's delegate advances on one timer for every
// indeterminate row.

#include "core/utilities/text/RBAttributedText.h"

#include <QRectF>

class QPainter;
class QWidget;

class ZVProgressCell
{
public:
    // The phases of one sweep of the indeterminate chunk.
    static constexpr int PhaseCount = 24;

    double doubleValue() const { return m_value; }
    void setDoubleValue(double value) { m_value = value; }
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate) { m_indeterminate = indeterminate; }
    int animationPhase() const { return m_phase; }
    void setAnimationPhase(int phase) { m_phase = phase; }
    const RBAttributedText &attributedStringValue() const { return m_text; }
    void setAttributedStringValue(const RBAttributedText &text) { m_text = text; }

    // Where the indeterminate chunk goes in `groove` at the phase.
    static QRectF chunkRect(const QRectF &groove, int phase);

    void paint(QPainter &painter, const QRectF &frame, const QWidget *widget = nullptr) const;

private:
    double m_value = 0;
    bool m_indeterminate = true;
    int m_phase = 0;
    RBAttributedText m_text;
};
