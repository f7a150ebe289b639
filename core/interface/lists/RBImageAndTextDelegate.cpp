/*
 * Paints and measures model rows with up to three reusable cells. Both paint and, outside an
 * RBSourceListView, sizeHint go through preparedCell, which picks a cell with cellForIndex and
 * loads it with the row's value, width and selected state. The cells are shared by all rows, so
 * what a cell holds is valid only until the next row is prepared. Icons that a representation
 * merely names are looked up by imageNamed, whose cache is shared by all delegates.
 */
#include "core/interface/lists/RBImageAndTextDelegate.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/interface/lists/RBSourceListView.h"
#include "core/utilities/observing/RBRepresentation.h"
#include "core/utilities/system/RBResources.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPainter>

RBImageAndTextDelegate::RBImageAndTextDelegate(std::unique_ptr<RBImageAndTextCell> cell, QObject *parent)
    : QStyledItemDelegate(parent), m_cell(cell ? std::move(cell) : std::make_unique<RBSourceListCell>())
{
}

RBImageAndTextDelegate::~RBImageAndTextDelegate() = default;

RBImageAndTextDelegate *RBImageAndTextDelegate::sourceListDelegate(QObject *parent)
{
    auto *delegate = new RBImageAndTextDelegate(std::make_unique<RBSourceListCell>(), parent);
    delegate->setGroupCell(std::make_unique<RBSourceListGroupCell>());
    delegate->setSeparatorCell(std::make_unique<RBSourceListSeparatorCell>());
    return delegate;
}

void RBImageAndTextDelegate::setGroupCell(std::unique_ptr<RBImageAndTextCell> cell)
{
    // Null is accepted here, unlike in setCell: cellForIndex then paints these rows with the data
    // cell.
    m_groupCell = std::move(cell);
}

void RBImageAndTextDelegate::setSeparatorCell(std::unique_ptr<RBImageAndTextCell> cell)
{
    m_separatorCell = std::move(cell);
}

QImage RBImageAndTextDelegate::imageNamed(const QString &name)
{
    // One cache for the whole process, filled without locking, so calls belong on one thread.
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    // The exact name is tried first. Only the part after the last dot is swapped on the second
    // try: "a.b.tiff" becomes "a.b.png".
    QString path = RBResources::pathForResource(name, QString(), QStringLiteral("images"));
    // Stored representations may name an image by another format's
    // extension ("2.tiff"); the program ships its images as PNG.
    if (path.isEmpty() && name.contains(QLatin1Char('.')))
        path = RBResources::pathForResource(name.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".png"), QString(),
                                            QStringLiteral("images"));
    QImage image;
    if (!path.isEmpty())
        image.load(path);
    // A miss is stored too, as a null image, so a missing name costs one search; a file added
    // later under that name is not picked up while the program runs.
    cache.insert(name, image);
    return image;
}

void RBImageAndTextDelegate::setCell(std::unique_ptr<RBImageAndTextCell> cell)
{
    // A null cell is ignored because m_cell is the last resort of cellForIndex, and preparedCell
    // uses the result without a check.
    if (cell)
        m_cell = std::move(cell);
}

RBImageAndTextCell *RBImageAndTextDelegate::cellForIndex(const QStyleOptionViewItem &option,
                                                         const QModelIndex &index) const
{
    if (const auto *view = qobject_cast<const RBSourceListView *>(option.widget)) {
        // Separators are tested before groups, so a row that counts as both gets the separator
        // cell.
        if (m_separatorCell && view->isSeparatorIndex(index))
            return m_separatorCell.get();
        if (m_groupCell && view->isGroupIndex(index))
            return m_groupCell.get();
    }
    return m_cell.get();
}

RBImageAndTextCell *RBImageAndTextDelegate::preparedCell(const QStyleOptionViewItem &option,
                                                         const QModelIndex &index) const
{
    RBImageAndTextCell *cell = cellForIndex(option, index);
    const QVariant value = index.data(RBRepresentationRole);
    RBRepresentation representation;
    // Only a value of exactly this type is taken; any other row gets a fresh representation
    // holding just its display text.
    if (value.metaType() == QMetaType::fromType<RBRepresentation>())
        representation = value.value<RBRepresentation>();
    else
        representation.setString(index.data(Qt::DisplayRole).toString());
    if (representation.icon().isNull() && !representation.iconName().isEmpty())
        representation.setIcon(imageNamed(representation.iconName()));

    // The width is that of the whole viewport, not of the row's rectangle, so it leaves out scroll
    // bars and ignores the indent. It stays -1 when the option carries no widget.
    qreal width = -1;
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(option.widget))
        width = area->viewport()->width();
    else if (option.widget)
        width = option.widget->width();
    // Width, selection and value are all set each time: the cell still holds those of the row
    // prepared before it.
    cell->setControlWidth(width);
    cell->setSelected(option.state & QStyle::State_Selected);
    cell->setObjectValue(QVariant::fromValue(representation));
    return cell;
}

void RBImageAndTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    RBImageAndTextCell *cell = preparedCell(option, index);
    QRect frame = option.rect;
    if (const auto *view = qobject_cast<const RBSourceListView *>(option.widget))
        frame = view->frameOfCell(index, frame);
    // A selected cell draws light text: the selection's colour under it is
    // the delegate's to paint (the view paints only the indent), or the row
    // shows highlighted in its indent alone with a washed-out name.
    if (option.state & QStyle::State_Selected) {
        // The widget's own enabled state decides when there is a widget; the option's flag counts
        // only without one. Disabled wins over active.
        const bool enabled = option.widget ? option.widget->isEnabled() : bool(option.state & QStyle::State_Enabled);
        const QPalette::ColorGroup group = !enabled                               ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                                   : QPalette::Inactive;
        // Fills the full option rectangle rather than the cell's frame, which the view may have
        // changed.
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    painter->save();
    cell->paint(*painter, frame);
    painter->restore();
}

QSize RBImageAndTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A source list has one fixed row height, so no cell is prepared: a rowHeight of 18 gives 20.
    if (const auto *view = qobject_cast<const RBSourceListView *>(option.widget))
        return QSize(option.rect.width(), view->rowHeight() + 2);
    RBImageAndTextCell *cell = preparedCell(option, index);
    // The text heights add up, the image only sets a minimum, and the total is rounded up before
    // the margin of 4. Text 16.2 and subtext 12.5 make 28.7; with an image 24 high that stays
    // 28.7, becomes 29 and returns 33.
    qreal height = cell->textCell()->cellSize().height();
    if (cell->subtextCell() && !cell->subtextCell()->stringValue().isEmpty())
        height += cell->subtextCell()->cellSize().height();
    if (!cell->image().isNull())
        height = std::max<qreal>(height, cell->image().height());
    return QSize(option.rect.width(), int(std::ceil(height)) + 4);
}
