/*
 * Draws a transfer's row and keeps its indeterminate bar moving. The delegate loads one shared
 * cell with a row's icon, text and progress in fillCell(), and the cell lays itself out from those
 * values when it paints. The delegate's paint() signs up rows whose bar is indeterminate and
 * starts a timer. Each tick moves the phase, empties the set of rows and asks for their repaint,
 * and rows painted again sign up anew. The timer stops at a tick that finds no rows.
 */
#include "gui/windows/transfers/ZVTransferCell.h"

#include "core/interface/drawing/IRCAttributedExtensions.h"
#include "core/interface/lists/RBItemRoles.h"
#include "core/model/chats/ZVAbstractTransfer.h"
#include "gui/core/counterparts/ZVTransferUI.h"
#include "gui/windows/views/ZVImageDrawing.h"

#include <QAbstractItemView>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <algorithm>
#include <cmath>
#include <utility>

ZVTransferCell::ZVTransferCell(const QString &text)
    : AGTextAndTwoImagesCell(text, LeftCell::Button), m_progressCell(std::make_unique<ZVProgressCell>())
{
}

void ZVTransferCell::setProgressCell(std::unique_ptr<ZVProgressCell> cell)
{
    // Null is ignored because layout, painting and copying use the progress cell without a check.
    if (cell)
        m_progressCell = std::move(cell);
}

std::unique_ptr<AGTextAndTwoImagesCell> ZVTransferCell::copy() const
{
    auto cell = std::make_unique<ZVTransferCell>();
    cell->textCell()->setAttributedStringValue(textCell()->attributedStringValue());
    if (!leftImageCell()->image().isNull())
        cell->leftImageCell()->setImage(leftImageCell()->image());
    cell->progressCell()->setDoubleValue(m_progressCell->doubleValue());
    cell->progressCell()->setAttributedStringValue(m_progressCell->attributedStringValue());
    cell->progressCell()->setIndeterminate(false);
    return cell;
}

// In a 200 x 48 frame at (0, 0) with a 32 x 32 icon and text 30 high, the icon lands at (6, 8) and
// the text at x = 41, 143 wide. While running, the bar starts at y = 33 and is 12 high, which
// leaves 3 below it; once finished, the text moves to y = 9.
ZVTransferCell::TransferLayout ZVTransferCell::transferLayout(const QRectF &frame) const
{
    const qreal x = frame.x() + 3;
    const qreal w = frame.width() - 7;
    const qreal y = frame.y();
    const qreal h = frame.height();
    const QSizeF icon = ZVImageDrawing::pointSize(rightImageCell()->image());
    const qreal th = textHeight();
    const qreal tx = x + 3 + icon.width() + 3;
    const qreal tw = w - (icon.width() + 3 + 15);
    TransferLayout layout;
    layout.icon = QRectF(x + 3, y + (h - icon.height()) / 2, icon.width(), icon.height());
    // Not a number (nothing of nothing) is not finished.
    const double p = m_progressCell->doubleValue();
    layout.showsProgress = !(p >= 1);
    if (layout.showsProgress) {
        layout.text = QRectF(tx, y, tw, th);
        layout.progress = QRectF(tx, y + th + 3, tw, h - th - 6);
    } else {
        layout.text = QRectF(tx, y + (h - th) / 2, tw, th);
    }
    return layout;
}

void ZVTransferCell::paint(QPainter &painter, const QRectF &frame, const QWidget *widget) const
{
    const TransferLayout layout = transferLayout(frame);
    rightImageCell()->paint(painter, layout.icon);
    // With a 32 wide icon, a frame 57 wide or less leaves no width for the text.
    if (layout.text.width() > 0)
        textCell()->paint(painter, layout.text);
    if (layout.showsProgress)
        m_progressCell->paint(painter, layout.progress, widget);
}

// --- delegate ---------------------------------------------------------------------------

ZVTransferDelegate::ZVTransferDelegate(QObject *parent)
    : AGTextAndTwoImagesDelegate(std::make_unique<ZVTransferCell>(), parent)
{
    m_timer.setInterval(AnimationIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ZVTransferDelegate::advanceAnimation);
}

ZVTransferDelegate::~ZVTransferDelegate() = default;

QImage ZVTransferDelegate::imageForPath(const QString &path)
{
    constexpr int side = 32;
    const QFileInfo info(path);
    const bool exists = !path.isEmpty() && info.exists();
    // Whether the file exists is part of the key, so a file that appears or vanishes is looked up
    // afresh instead of keeping its former icon.
    const QString key = (exists ? QStringLiteral("1") : QStringLiteral("0")) + path;
    static QHash<QString, QImage> cache;
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QIcon icon;
    if (exists)
        icon = QFileIconProvider().icon(info);
    if (icon.isNull()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    QImage image = icon.isNull() ? QImage() : icon.pixmap(side, side).toImage();
    // The cache is emptied as a whole once it holds more than 512 images, so it never grows past
    // 513.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, image);
    return image;
}

// Dividing doubles keeps a zero final size from being an integer division by zero. 512 of 2048
// gives 0.25; 0 of 0, absent sizes and a null transfer give not-a-number, which fillCell() turns
// into an indeterminate bar.
double ZVTransferDelegate::fraction(const ZVAbstractTransfer *transfer)
{
    if (!transfer)
        return std::nan("");
    const QVariantMap values = transfer->attributes();
    return values.value(ZVAbstractTransfer::TransferredSizeKey).toDouble()
           / values.value(ZVAbstractTransfer::FinalSizeKey).toDouble();
}

void ZVTransferDelegate::fillCell(AGTextAndTwoImagesCell &base, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    // The cast holds because the constructor hands the base a ZVTransferCell. That one cell serves
    // all rows, so every value is set even without a transfer, or the previous row's would show.
    auto &cell = static_cast<ZVTransferCell &>(base);
    auto *transfer = qobject_cast<ZVAbstractTransfer *>(index.data(RBModelObjectRole).value<QObject *>());
    cell.setObjectValue(QVariant::fromValue<QObject *>(transfer));
    cell.rightImageCell()->setImage(
        transfer ? imageForPath(transfer->attributes().value(ZVAbstractTransfer::PathKey).toString()) : QImage());

    const double p = fraction(transfer);
    ZVProgressCell *progress = cell.progressCell();
    // Written as a negation so that not-a-number counts as indeterminate too; p <= 0 would miss
    // it.
    progress->setIndeterminate(!(p > 0));
    progress->setDoubleValue(p);
    progress->setAnimationPhase(m_phase);

    RBAttributedText text;
    if (auto *ui = qobject_cast<ZVTransferUI *>(transfer))
        text = IRCAttributedExtensions::defaultAttributedDescription(ui->bigDescription(), ui->smallDescription());
    if (option.state & QStyle::State_Selected) {
        if (const auto white = IRCAttributedExtensions::selectedAttributedString(text))
            text = *white;
    }
    cell.textCell()->setAttributedStringValue(text);
}

void ZVTransferDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    AGTextAndTwoImagesDelegate::paint(painter, option, index);
    const ZVProgressCell *progress = transferCell()->progressCell();
    if (!progress->isIndeterminate() || progress->doubleValue() >= 1)
        return;
    if (auto *view = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget)))
        m_view = view;
    m_animatedRows.insert(QPersistentModelIndex(index));
    if (!m_timer.isActive())
        m_timer.start();
}

void ZVTransferDelegate::advanceAnimation()
{
    m_phase = (m_phase + 1) % ZVProgressCell::PhaseCount;
    // The set is emptied before the repaints, so it then gathers only rows painted since; one that
    // has scrolled away or is no longer indeterminate drops out.
    const QSet<QPersistentModelIndex> rows = std::exchange(m_animatedRows, {});
    if (rows.isEmpty() || !m_view) {
        m_timer.stop();
        return;
    }
    // The rows paint again (and sign up for the next step while they stay
    // indeterminate).
    for (const QPersistentModelIndex &row : rows) {
        if (row.isValid())
            m_view->update(row);
    }
}
