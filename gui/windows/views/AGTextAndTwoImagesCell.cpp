/*
 * Draws list rows with one reusable cell: the delegate fills it from the model index, then the
 * cell works out its layout and paints the left image, the right image and the text. Painting and
 * measuring both go through preparedCell(), so the cell holds whatever row was asked for last, and
 * nothing in it may be relied on between rows. The cell owns its three parts; the constructor
 * makes them and the setters ignore null, so they are used without null checks.
 */
#include "gui/windows/views/AGTextAndTwoImagesCell.h"

#include "core/interface/lists/RBItemRoles.h"
#include "gui/windows/views/ZVImageDrawing.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

AGTextAndTwoImagesCell::AGTextAndTwoImagesCell(const QString &, LeftCell left)
    : m_leftImageCell(left == LeftCell::Button ? std::make_unique<AGButtonCell>() : std::make_unique<AGImageCell>()),
      m_rightImageCell(std::make_unique<AGImageCell>()), m_textCell(std::make_unique<RBTextCell>())
{
}

AGTextAndTwoImagesCell::~AGTextAndTwoImagesCell() = default;

void AGTextAndTwoImagesCell::setLeftImageCell(std::unique_ptr<AGImageCell> cell)
{
    if (cell)
        m_leftImageCell = std::move(cell);
}

AGButtonCell *AGTextAndTwoImagesCell::agLeftImageCell() const
{
    // Goes by the cell in place now, so the answer can change after setLeftImageCell().
    return dynamic_cast<AGButtonCell *>(m_leftImageCell.get());
}

void AGTextAndTwoImagesCell::setRightImageCell(std::unique_ptr<AGImageCell> cell)
{
    if (cell)
        m_rightImageCell = std::move(cell);
}

void AGTextAndTwoImagesCell::setTextCell(std::unique_ptr<RBTextCell> cell)
{
    if (cell)
        m_textCell = std::move(cell);
}

// Takes over text, font and copies of both image cells; the object value is not carried over.
void AGTextAndTwoImagesCell::copyInto(AGTextAndTwoImagesCell &cell) const
{
    cell.m_textCell->setAttributedStringValue(m_textCell->attributedStringValue());
    // Without a font of its own the source passes none on, and the copy stays on its default.
    if (m_textCell->hasFont())
        cell.m_textCell->setFont(m_textCell->font());
    cell.m_leftImageCell = m_leftImageCell->copy();
    cell.m_rightImageCell = m_rightImageCell->copy();
}

std::unique_ptr<AGTextAndTwoImagesCell> AGTextAndTwoImagesCell::copy() const
{
    // The kind given here is only a start: copyInto() replaces both image cells with copies of the
    // current ones.
    auto cell = std::make_unique<AGTextAndTwoImagesCell>(
        QString(), agLeftImageCell() ? LeftCell::Button : LeftCell::Interpolating);
    copyInto(*cell);
    return cell;
}

qreal AGTextAndTwoImagesCell::textHeight() const { return m_textCell->cellSize().height(); }

AGTextAndTwoImagesCell::Layout AGTextAndTwoImagesCell::cellLayout(const QRectF &frame) const
{
    // With a 16x16 left image, a 10x10 right one and text 14 high, the frame (0, 0, 200, 18)
    // becomes (15, 0, 185, 18). The left image lands at (18, 1), the right one at (189, 4), and
    // the text at (37, 2) with width 185 - 33 = 152, ending where the right image begins.
    QRectF f = frame;
    if (f.height() == 18)
        f.adjust(15, 0, 0, 0);
    const qreal x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const QSizeF l = ZVImageDrawing::pointSize(m_leftImageCell->image());
    const QSizeF r = ZVImageDrawing::pointSize(m_rightImageCell->image());
    const qreal th = textHeight();
    Layout layout;
    layout.leftImage = QRectF(x + 3, y + (h - l.height()) / 2, l.width(), l.height());
    layout.rightImage = QRectF(x + w - r.width() - 1, y + (h - r.height()) / 2, r.width(), r.height());
    layout.text = QRectF(x + 3 + l.width() + 3, y + (h - th) / 2, w - (l.width() + r.width() + 7), th);
    return layout;
}

void AGTextAndTwoImagesCell::paint(QPainter &painter, const QRectF &frame, const QWidget *) const
{
    const Layout layout = cellLayout(frame);
    m_leftImageCell->paint(painter, layout.leftImage);
    m_rightImageCell->paint(painter, layout.rightImage);
    // In a narrow row the images can use up the width: 30 wide with two 16-point images leaves -9,
    // and the text is skipped.
    if (layout.text.width() > 0)
        m_textCell->paint(painter, layout.text);
}

// --- delegate ---------------------------------------------------------------------------

namespace AGCells {

// Only icons use `side`; images and pixmaps keep their own size. Other types, an invalid value
// included, give a null image.
QImage imageFromValue(const QVariant &value, int side)
{
    switch (value.typeId()) {
    case QMetaType::QImage:
        return value.value<QImage>();
    case QMetaType::QPixmap:
        return value.value<QPixmap>().toImage();
    case QMetaType::QIcon: {
        const QIcon icon = value.value<QIcon>();
        return icon.isNull() ? QImage() : icon.pixmap(side, side).toImage();
    }
    default:
        return {};
    }
}

} // namespace AGCells

AGTextAndTwoImagesDelegate::AGTextAndTwoImagesDelegate(std::unique_ptr<AGTextAndTwoImagesCell> cell,
                                                       QObject *parent)
    : QStyledItemDelegate(parent), m_cell(cell ? std::move(cell) : std::make_unique<AGTextAndTwoImagesCell>())
{
}

AGTextAndTwoImagesDelegate::~AGTextAndTwoImagesDelegate() = default;

void AGTextAndTwoImagesDelegate::fillCell(AGTextAndTwoImagesCell &cell, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    RBAttributedText text;
    text.text = index.data(Qt::DisplayRole).toString();
    text.foreground = selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    cell.textCell()->setAttributedStringValue(text);
    const QVariant object = index.data(RBModelObjectRole);
    // Rows without a model object fall back to their display text as the object.
    cell.setObjectValue(object.isValid() ? object : index.data(Qt::DisplayRole));

    const QImage left = AGCells::imageFromValue(index.data(Qt::DecorationRole));
    if (AGButtonCell *button = cell.agLeftImageCell()) {
        // The darkened copy is made only when the row's image changes.
        if (button->normalImage().cacheKey() != left.cacheKey() || button->normalImage().isNull() != left.isNull())
            button->setImage(left);
        // Must follow setImage(), which shows the normal image. It runs for rows without the
        // pointer too, since the shared cell may still show the over image of another row.
        button->setMouseOver(option.state & QStyle::State_MouseOver);
    } else {
        cell.leftImageCell()->setImage(left);
    }
    cell.rightImageCell()->setImage(AGCells::imageFromValue(index.data(AGRightImageRole)));
}

AGTextAndTwoImagesCell *AGTextAndTwoImagesDelegate::preparedCell(const QStyleOptionViewItem &option,
                                                                 const QModelIndex &index) const
{
    // A filler replaces fillCell() entirely, so it has to set everything that differs between
    // rows; what it leaves out stays from the row before.
    if (m_willDisplayCell)
        m_willDisplayCell(*m_cell, option, index);
    else
        fillCell(*m_cell, option, index);
    return m_cell.get();
}

void AGTextAndTwoImagesDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    // This brings in the row's background along with its text and icon. Those two are cleared
    // next, so that the style draws just the panel and the cell draws the content once.
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features.setFlag(QStyleOptionViewItem::HasDisplay, false);
    background.features.setFlag(QStyleOptionViewItem::HasDecoration, false);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    AGTextAndTwoImagesCell *cell = preparedCell(option, index);
    painter->save();
    cell->paint(*painter, option.rect, widget);
    painter->restore();
}

QSize AGTextAndTwoImagesDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    AGTextAndTwoImagesCell *cell = preparedCell(option, index);
    qreal height = cell->textHeight();
    height = std::max<qreal>(height, ZVImageDrawing::pointSize(cell->leftImageCell()->image()).height());
    height = std::max<qreal>(height, ZVImageDrawing::pointSize(cell->rightImageCell()->image()).height());
    // The tallest part, rounded up, plus 2: text 13.2 high beside 16-point images gives 18, text
    // 16.4 high gives 19.
    return QSize(option.rect.width(), int(std::ceil(height)) + 2);
}
