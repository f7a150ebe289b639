/*
 * Paints stretched border art behind the widgets in its layout and keeps extra space below them
 * while the field inside is held at its limit. The field calls frameWithGrowth() after resizing
 * itself; that call changes only the bottom margin and the flag that remembers it. The art follows
 * the application state, kept in m_active.
 */
#include "gui/windows/input/HMVerticallyExpandingView.h"

#include "core/utilities/observing/TQImageTransformers.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <qdrawutil.h>

namespace {

constexpr int TileSide = 8;

// The art of one state, loaded once per process.
const QPixmap &art(bool active)
{
    // Both pixmaps load on the first call, whichever state is asked for. As function statics they
    // are made while painting, when the QGuiApplication that QPixmap needs exists.
    static const QPixmap activeArt =
        QPixmap::fromImage(RBCachedImageTransformer::loadResourceImage(QStringLiteral("input-active.png")));
    static const QPixmap inactiveArt =
        QPixmap::fromImage(RBCachedImageTransformer::loadResourceImage(QStringLiteral("input-inactive.png")));
    return active ? activeArt : inactiveArt;
}

} // namespace

HMVerticallyExpandingView::HMVerticallyExpandingView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Read once here, because the signal reports only later changes.
    m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &HMVerticallyExpandingView::applicationStateChanged);
}

int HMVerticallyExpandingView::frameWithGrowth(double growth, bool touchedBottom)
{
    // The flag makes the 5 points a single step: a first touched call with growth 16 on a 40 high
    // frame moves a bottom margin of 3 to 8 and returns 61. Further touched calls leave the margin
    // alone until an untouched one takes it back to 3.
    double g = growth;
    int extra = 0;
    if (m_offsetForBottom && !touchedBottom) {
        m_offsetForBottom = false;
        g = growth - BottomOffset;
        extra = -BottomOffset;
    } else if (!m_offsetForBottom && touchedBottom) {
        m_offsetForBottom = true;
        g = growth + BottomOffset;
        extra = BottomOffset;
    }
    // The 5 points sit under the field, which keeps its place at the top.
    if (extra != 0)
        if (QLayout *rows = layout()) {
            QMargins margins = rows->contentsMargins();
            margins.setBottom(margins.bottom() + extra);
            rows->setContentsMargins(margins);
        }
    // Only a computed value: the frame is not resized here, and the field ignores the result.
    return int(height() + g);
}

QImage HMVerticallyExpandingView::historyImage()
{
    return RBCachedImageTransformer::loadResourceImage(QStringLiteral("input-history.png"));
}

void HMVerticallyExpandingView::drawFrame(QPainter *painter, const QRect &rect, bool active)
{
    const QPixmap &pixmap = art(active);
    if (pixmap.isNull())
        return;
    // Corners at their size, edges and centre stretched over the rest.
    qDrawBorderPixmap(painter, rect, QMargins(TileSide, TileSide, TileSide, TileSide), pixmap);
}

void HMVerticallyExpandingView::applicationStateChanged(Qt::ApplicationState state)
{
    m_active = state == Qt::ApplicationActive;
    update();
}

void HMVerticallyExpandingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter, rect(), m_active);
}
