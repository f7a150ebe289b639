#pragma once
// A busy spinner: an image view stepping through the twelve frames "P0" to
// "P11" every 70 ms while animating; stopping keeps the frame shown, and the
// next start goes on from it.

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace RBProgress {

// The frames "P0" to "P11", loaded on first use.
const QList<QImage> &progressImages();

} // namespace RBProgress

class RBProgressView : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kInterval = 70; // ms

    explicit RBProgressView(QWidget *parent = nullptr);

    // Index of the frame shown; keep it within 0 to 11.
    quint64 progressImage() const { return m_progressImage; }
    void setProgressImage(quint64 index) { m_progressImage = index; }
    QTimer *timer() const { return m_timer; }
    // The picture shown (null before the first step).
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    // Starts the timer unless one runs.
    void startAnimate();
    // Stops the timer if one runs.
    void stopAnimate();
    // Shows the next frame, wrapping from 11 to 0.
    void progressStep();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint64 m_progressImage = 0;
    QPointer<QTimer> m_timer;
    QImage m_image;
};
