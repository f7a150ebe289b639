#pragma once
// The frame around the input line: it grows with the field it holds and
// draws the frame art from the nine 8x8 tiles of "input-active" (while the
// application is active) or "input-inactive". When the field reaches the
// limit of its growth, the frame takes 5 more points once, and gives them
// back once the field no longer touches it.

#include <QImage>
#include <QWidget>

class HMVerticallyExpandingView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int BottomOffset = 5;

    explicit HMVerticallyExpandingView(QWidget *parent = nullptr);

    bool isOffsetForBottom() const { return m_offsetForBottom; }
    // Takes the growth of the field inside (plus or minus the 5 points when
    // the touched flag differs from the offset) and gives its new height.
    int frameWithGrowth(double growth, bool touchedBottom);

    // Draws the art over `rect`: the 24x24 image as nine 8x8 tiles, the
    // corners at their size, edges and centre stretched.
    static void drawFrame(QPainter *painter, const QRect &rect, bool active);
    // The recent-messages button's image ("input-history").
    static QImage historyImage();

    // The application came to the front or went to the back: the art of
    // that state is drawn from now on.
    void applicationStateChanged(Qt::ApplicationState state);
    bool drawsActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_offsetForBottom = false;
    bool m_active = true;
};
