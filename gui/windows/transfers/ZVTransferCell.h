#pragma once
// The transfers window's row: the file's icon, two lines of description and,
// while the transfer runs, a progress bar under them.
//
// Layout in a frame (x, y, W, H): the frame is reduced to x + 3, W - 7; the
// icon goes 3 further in, centred vertically; the text starts 3 after the
// icon and is W' - (iw + 18) wide. Below p = 1 the text sits at the top with
// the bar 3 under it (H - th - 6 high); at p >= 1 the text is centred and no
// bar is drawn. The left image is not drawn.

#include "gui/windows/views/AGTextAndTwoImagesCell.h"
#include "gui/windows/views/ZVProgressCell.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

class QAbstractItemView;
class ZVAbstractTransfer;

class ZVTransferCell : public AGTextAndTwoImagesCell
{
public:
    explicit ZVTransferCell(const QString &text = QString());

    ZVProgressCell *progressCell() const { return m_progressCell.get(); }
    void setProgressCell(std::unique_ptr<ZVProgressCell> cell);

    // The text, the left image and the progress's value and text; a copy
    // shows no live (indeterminate, animated) bar.
    std::unique_ptr<AGTextAndTwoImagesCell> copy() const override;

    struct TransferLayout
    {
        QRectF icon;
        QRectF text;
        QRectF progress; // empty when finished
        bool showsProgress = false;
    };
    TransferLayout transferLayout(const QRectF &frame) const;

    void paint(QPainter &painter, const QRectF &frame, const QWidget *widget = nullptr) const override;

private:
    std::unique_ptr<ZVProgressCell> m_progressCell;
};

// Paints the rows of a transfers table (row objects under RBModelObjectRole:
// the transfers). Each row's cell shows the icon of the transfer's file, its
// description (white on the selected row) and its progress: transferred over
// final size, indeterminate until something has arrived (0 of 0 included).
// Indeterminate rows move on one timer shared by all of them, which stops
// when none is painted any more.
class ZVTransferDelegate : public AGTextAndTwoImagesDelegate
{
    Q_OBJECT
public:
    static constexpr int AnimationIntervalMs = 60;

    explicit ZVTransferDelegate(QObject *parent = nullptr);
    ~ZVTransferDelegate() override;

    ZVTransferCell *transferCell() const { return static_cast<ZVTransferCell *>(cell()); }

    // The icon of a file: its own when it exists, else the icon of its
    // extension (32 x 32).
    static QImage imageForPath(const QString &path);
    // transferred / final size, as doubles (0 / 0 is not a number).
    static double fraction(const ZVAbstractTransfer *transfer);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    bool isAnimating() const { return m_timer.isActive(); }
    int animationPhase() const { return m_phase; }
    // One step of the indeterminate bars: the next phase, a repaint of the
    // rows that showed one.
    void advanceAnimation();

protected:
    void fillCell(AGTextAndTwoImagesCell &cell, const QStyleOptionViewItem &option,
                  const QModelIndex &index) const override;

private:
    mutable QTimer m_timer;
    int m_phase = 0;
    mutable QSet<QPersistentModelIndex> m_animatedRows;
    mutable QPointer<QAbstractItemView> m_view;
};
