/*
 * Draws a list row made of an icon, a title with an optional second line, a trailing icon and
 * count pills. A row's value is an RBRepresentation: setting it runs updateCells, which copies its
 * pictures and counts into the cell and its texts into the inner text cells. Painting then asks
 * cellLayout where each part goes, and titleRectForBounds asks the same function, so measuring and
 * drawing agree. The text colour is fixed in updateCells and not while painting, so a change of
 * highlight has to run it again. The subclasses choose other text cells or build a styled title.
 */
#include "core/interface/cells/RBImageAndTextCell.h"

#include "core/utilities/observing/RBRepresentation.h"

#include <QPainter>
#include <cmath>

RBImageAndTextCell::RBImageAndTextCell()
    : RBImageAndTextCell(std::make_unique<HMVerticallyCenteredCell>(), nullptr)
{
}

// The text cell must not be null, since highlighting, updating and painting use it unchecked. The
// subtext cell may be null, which gives a row of one line.
RBImageAndTextCell::RBImageAndTextCell(std::unique_ptr<RBTextCell> textCell, std::unique_ptr<RBTextCell> subtextCell)
    : m_textCell(std::move(textCell)), m_subtextCell(std::move(subtextCell))
{
}

RBImageAndTextCell::~RBImageAndTextCell() = default;

void RBImageAndTextCell::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    // Stored apart from the highlight because the pills' layout takes the selection itself, while
    // icon and text colour follow the highlight, which can also be set alone.
    m_selected = selected;
    setHighlighted(selected);
}

void RBImageAndTextCell::setHighlightMode(bool highlightMode)
{
    if (m_highlightMode == highlightMode)
        return;
    m_highlightMode = highlightMode;
    // Only a centred text field cell has this mode; with another kind of text cell the flag is
    // merely stored here.
    if (auto *centred = dynamic_cast<RBCenteredTextFieldCell *>(m_textCell.get()))
        centred->setHighlightMode(highlightMode);
}

void RBImageAndTextCell::setObjectValue(const QVariant &value)
{
    if (value == objectValue())
        return;
    storeObjectValue(value);
    updateCells();
}

void RBImageAndTextCell::setStringValue(const QString &string)
{
    // The type is compared too, because QVariant converts on toString(): a stored number 5 would
    // otherwise count as equal to the string "5" and never be replaced.
    if (objectValue().metaType() == QMetaType::fromType<QString>() && objectValue().toString() == string)
        return;
    storeObjectValue(string);
    updateCells();
}

void RBImageAndTextCell::setHighlighted(bool highlighted)
{
    if (isHighlighted() == highlighted)
        return;
    // The base state has to change before updateCells runs, because that reads isHighlighted() to
    // choose between white and the representation's own colour.
    RBTextCell::setHighlighted(highlighted);
    m_textCell->setHighlighted(highlighted);
    if (m_subtextCell)
        m_subtextCell->setHighlighted(highlighted);
    updateCells();
}

void RBImageAndTextCell::updateCells()
{
    const QVariant value = objectValue();
    // An empty value clears everything taken from the last one, so a cell reused for another row
    // shows no stale icon, count or text.
    if (!value.isValid() || value.isNull()) {
        m_primaryCount = m_secondaryCount = 0;
        m_image = m_image16 = m_highlightedImage = m_highlightedImage16 = m_secondaryImage = QImage();
        m_important = m_unread = false;
        m_textCell->setStringValue(QString());
        if (m_subtextCell)
            m_subtextCell->setStringValue(QString());
        return;
    }
    if (value.metaType() != QMetaType::fromType<RBRepresentation>())
        return;
    const RBRepresentation representation = value.value<RBRepresentation>();
    m_primaryCount = representation.primaryCount();
    m_secondaryCount = representation.secondaryCount();
    if (representation.needsScaleDown()) {
        m_image = representation.icon24();
        m_image16 = representation.icon16();
        m_highlightedImage = representation.highlightedIcon24();
        m_highlightedImage16 = representation.highlightedIcon16();
    } else {
        // With no scaled versions, both sizes hold the same picture, so the switch to the small
        // one in a low row changes nothing.
        m_image = m_image16 = representation.icon();
        m_highlightedImage = m_highlightedImage16 = representation.highlightedIcon();
    }
    m_secondaryImage = representation.secondaryIcon();
    m_important = representation.important();
    m_unread = representation.unread();
    m_textCell->setTextColor(isHighlighted() ? QColor(Qt::white) : representation.color());
    m_textCell->setStringValue(representation.string());
    if (m_subtextCell)
        m_subtextCell->setStringValue(representation.substring());
}

QRectF RBImageAndTextCell::titleRectForBounds(const QRectF &bounds) const
{
    // The pills narrow the text area by their widths and gap wherever the
    // frame stands: the drawing's layout gives it.
    return cellLayout(bounds).titleRect;
}

QRectF RBImageAndTextCell::titleRectWithoutPills(const QRectF &bounds) const
{
    // Takes off the icons' widths plus 3 each. The small icon's width counts when the normal one
    // is taller than the row, as in cellLayout. The min and max stop a very narrow row from giving
    // a negative width.
    QRectF rect = bounds;
    if (!m_image.isNull()) {
        QSizeF size = m_image.size();
        if (size.height() > bounds.height() && !m_image16.isNull())
            size = m_image16.size();
        rect.setLeft(std::min(rect.right(), rect.left() + size.width() + 3));
    }
    if (!m_secondaryImage.isNull())
        rect.setRight(std::max(rect.left(), rect.right() - (m_secondaryImage.width() + 3)));
    return rect;
}

RBImageAndTextLayout RBImageAndTextCell::cellLayout(const QRectF &frame) const
{
    RBImageAndTextLayout layout;
    layout.titleRect = titleRectWithoutPills(frame);
    const qreal height = frame.height();
    // What is left of the row as parts are placed: the icon cuts it from the left, the secondary
    // icon from the right, and the pills are laid out in the remainder.
    QRectF rest = frame;

    const bool useHighlighted = !m_highlightedImage.isNull() && isHighlighted();
    QImage icon = useHighlighted ? m_highlightedImage : m_image;
    const QImage &small = useHighlighted ? m_highlightedImage16 : m_image16;
    qreal inset = 3;
    if (!icon.isNull()) {
        if (icon.height() > height && !small.isNull())
            icon = small;
        const int w = icon.width();
        const int h = icon.height();
        // The gap does not grow steadily with the icon: a width of 16 gives 3, 32 gives 9 and 48
        // gives 6. It is used again for the secondary icon and as the text's indent.
        inset = w > 36 ? 6 : (w > 24 ? 9 : 3);
        // The platform's y of a flipped view is the picture's bottom edge.
        layout.icon = icon;
        // Centres the icon, with an odd spare pixel going above it: a 16 high icon in a 20 high
        // row starts 2 down, and in a 17 high row ceil(16.5) - 16 = 1 down.
        layout.iconOrigin = QPointF(rest.x() + 3, frame.y() + std::ceil((height + h) / 2) - h);
        rest.setLeft(rest.left() + inset + w);
    }
    if (!m_secondaryImage.isNull()) {
        const int w = m_secondaryImage.width();
        const int h = m_secondaryImage.height();
        rest.setRight(rest.right() - (inset + w));
        layout.secondaryIcon = m_secondaryImage;
        layout.secondaryOrigin = QPointF(rest.right(), frame.y() + std::ceil((height + h) / 2) + 1 - h);
    }
    if (!isHUD() && (m_primaryCount || m_secondaryCount)) {
        layout.hasCounters = true;
        const auto counters = [&](bool shortForm) {
            return RBObjectCounter::layout(rest, quint32(m_primaryCount), quint32(m_secondaryCount), m_selected,
                                           m_important, shortForm);
        };
        // The pills narrow the text area as much as the rest of the row
        // (their widths and the gap), wherever the frame stands.
        const auto textWidth = [&](const RBObjectCounterLayout &pills) {
            // The pills' frame is taken as the part of the rest they leave free. With a title and
            // rest of 181, a frame of 141 and an inset of 3, the pills cost 40 and the text gets
            // 181 - 40 - 3 = 138.
            return layout.titleRect.width() - (rest.width() - pills.frame.width()) - inset;
        };
        layout.counters = counters(false);
        // A count of tens of thousands would leave a narrow list's row no
        // room for the name: the name is what tells the rows apart, so the
        // count then gives up its digits instead.
        if ((m_primaryCount >= 10000 || m_secondaryCount >= 10000)
            && textWidth(layout.counters) < m_textCell->cellSize().width())
            layout.counters = counters(true);
        // Done after the choice of form, so the title gets back the room that shorter pills free.
        layout.titleRect.setWidth(layout.titleRect.width() - (rest.width() - layout.counters.frame.width()));
    }
    layout.inset = inset;
    const QRectF &title = layout.titleRect;
    const QRectF text(title.x() + inset, title.y(), std::max<qreal>(0, title.width() - inset), title.height());
    // Two lines share the height equally. Without subtext its rectangle stays empty and the title
    // has the full height.
    if (m_subtextCell && !m_subtextCell->stringValue().isEmpty()) {
        layout.textRect = QRectF(text.x(), text.y(), text.width(), text.height() / 2);
        layout.subtextRect = QRectF(text.x(), text.y() + text.height() / 2, text.width(), text.height() / 2);
    } else {
        layout.textRect = text;
    }
    return layout;
}

void RBImageAndTextCell::paint(QPainter &painter, const QRectF &frame) const
{
    const RBImageAndTextLayout layout = cellLayout(frame);
    if (!layout.icon.isNull())
        painter.drawImage(layout.iconOrigin, layout.icon);
    if (!layout.secondaryIcon.isNull())
        painter.drawImage(layout.secondaryOrigin, layout.secondaryIcon);
    if (layout.hasCounters)
        RBObjectCounter::paint(painter, layout.counters);
    m_textCell->paint(painter, layout.textRect);
    // The rectangle is filled in only when a subtext cell exists, so this test also guards the
    // pointer.
    if (!layout.subtextRect.isEmpty())
        m_subtextCell->paint(painter, layout.subtextRect);
}

// --- subclasses ---------------------------------------------------------------

RBSourceListCell::RBSourceListCell() : RBSourceListCell(std::make_unique<ZVLeopardTextCell>()) {}

RBSourceListCell::RBSourceListCell(std::unique_ptr<RBTextCell> textCell)
    : RBImageAndTextCell(std::move(textCell), std::make_unique<ZVSubTextCell>())
{
}

RBSourceListGroupCell::RBSourceListGroupCell() : RBSourceListCell(std::make_unique<ZVLeopardGroupCell>()) {}

void RBSourceListSeparatorCell::paint(QPainter &painter, const QRectF &frame) const
{
    if (frame.height() < 2)
        return;
    // A negative control width means none was set, and the frame's right edge serves instead. The
    // line starts at x = 0 rather than at the frame, so it also spans a row's indentation.
    const qreal width = m_controlWidth >= 0 ? m_controlWidth : frame.right();
    const QRectF line(0, frame.y() + frame.height() - 1, width, 1);
    painter.fillRect(line, QColor::fromRgbF(0.8, 0.83, 0.86));
    painter.fillRect(line.translated(0, 1), QColor::fromRgbF(0.99, 0.99, 0.99));
}

void TSSourceListCell::setMain(bool main)
{
    // The title's colour in a highlighted row depends on this flag, so the text is built anew.
    m_main = main;
    updateCells();
}

void TSSourceListCell::updateCells()
{
    const QVariant value = objectValue();
    if (!value.isValid() || value.isNull()) {
        setPrimaryCount(0);
        setSecondaryCount(0);
        setImage(QImage());
        setImage16(QImage());
        setSecondaryImage(QImage());
        setImportant(false);
        textCell()->setStringValue(QString());
        return;
    }
    if (value.metaType() != QMetaType::fromType<RBRepresentation>())
        return;
    const RBRepresentation representation = value.value<RBRepresentation>();
    setPrimaryCount(representation.primaryCount());
    setSecondaryCount(representation.secondaryCount());
    if (representation.needsScaleDown()) {
        setImage(representation.icon24());
        setImage16(representation.icon16());
    } else {
        setImage(representation.icon());
        setImage16(representation.icon());
    }
    setSecondaryImage(representation.secondaryIcon());
    setImportant(representation.important());

    RBAttributedText text;
    text.text = representation.string();
    text.foreground = representation.color();
    // One run styles the whole title, and an empty title gets none. The tail paragraph style
    // applies in either state; only a highlighted row adds bold, a shadow, and yellow when main or
    // white when not.
    if (!text.text.isEmpty()) {
        RBTextRun run;
        run.length = text.text.size();
        run.paragraph = RBAttributedTextTail::tailParagraphStyle();
        if (isHighlighted()) {
            run.bold = true;
            run.color = m_main ? QColor(Qt::yellow) : QColor(Qt::white);
            run.shadowColor = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);
            run.shadowOffset = QPointF(0, 1);
        }
        text.runs << run;
    }
    if (textCell()->font() != font())
        textCell()->setFont(font());
    textCell()->setObjectValue(QVariant::fromValue(text));
    if (subtextCell())
        subtextCell()->setStringValue(representation.substring());
}

RBBigHUDImageAndTextCell::RBBigHUDImageAndTextCell()
    : RBImageAndTextCell(
          [] {
              // Built in a lambda because the font must be set before the base constructor takes
              // ownership of the cell. The null after it means no second line.
              auto text = std::make_unique<RBWhiteTextFieldCell>();
              text->setFont(systemFont(16));
              return text;
          }(),
          nullptr)
{
}
