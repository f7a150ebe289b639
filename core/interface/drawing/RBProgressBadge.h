#pragma once
// A progress pie for the application icon: a disc with a soft shadow whose
// done part shows in the foreground colour as a sector growing clockwise from
// 12 o'clock inside a ring; the rest shows the background colour.

#include <QColor>
#include <QImage>

class RBProgressBadge
{
public:
    RBProgressBadge(); // the system colours
    RBProgressBadge(const QColor &foreground, const QColor &background);

    static RBProgressBadge systemBadge();
    static RBProgressBadge badgeWithForeGroundColor(const QColor &foreground, const QColor &background);

    QColor foregroundColor() const { return m_foreground; }
    void setForegroundColor(const QColor &color) { m_foreground = color; }
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color) { m_background = color; }

    // With u = size / 16: (size + 2u) x (size + 2u + 1), the disc at (u, 1)
    // with its shadow u below. Progress at or below 0 shows a ring 2u wide,
    // at or above 1 a full disc.
    QImage progressBadgeOfSize(qreal size, qreal progress) const;
    // A pie of size 42 on a transparent 128 x 128 canvas, its top-right
    // corner insetX from the right and y from the top.
    QImage badgeOverlayImageWithProgress(qreal progress, qreal insetX, qreal y) const;
    // The overlay over the registered application icon, set as the
    // application's window icon (there is no dock).
    void badgeApplicationDockIconWithProgress(qreal progress, qreal insetX, qreal y) const;

private:
    QColor m_foreground;
    QColor m_background;
};

namespace RBBadgeCanvas {

constexpr int kSide = 128;
// `badge` on a transparent 128 x 128 canvas, its top-right corner insetX from
// the right and y from the top.
QImage overlay(const QImage &badge, qreal insetX, qreal y);
// `image` composited behind the overlay, filling the canvas.
QImage behind(const QImage &overlay, const QImage &image);
// The application's window icon (the stand-in for a dock icon); nothing
// without a GUI application.
void setWindowIcon(const QImage &image);

} // namespace RBBadgeCanvas
