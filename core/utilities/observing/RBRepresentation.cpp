/*
 * Stores a row's data in one shared block and hands it out as a value. Setters first compare
 * through constData(), because a non-const `d->` detaches and would clone a shared block even when
 * nothing changes. Getters are const, so the block stays shared. The 16 and 24 px pictures are
 * made from the source icons on first read, through cachedFit(), so a setter that replaces a
 * source must also empty its two caches.
 */
#include "core/utilities/observing/RBRepresentation.h"

#include <QPainter>
#include <QSharedData>

class RBRepresentationData : public QSharedData
{
public:
    QPointer<QObject> representedObject;
    QColor color = QColor(Qt::black);
    QString string;
    QString substring;
    QString iconName;
    QImage icon;
    QImage secondaryIcon;
    QImage highlightedIcon;
    // Fitted copies: a cache of the icons above, filled by const reads. Every
    // sharer has the same icons, so filling it needs no detach.
    mutable QImage icon16;
    mutable QImage icon24;
    mutable QImage highlightedIcon16;
    mutable QImage highlightedIcon24;
    quint32 primaryCount = 0;
    quint32 secondaryCount = 0;
    bool important = false;
    bool unread = false;
    // Derived from the icon height in setIcon(); setNeedsScaleDown() can override it until the
    // next different icon.
    bool needsScaleDown = false;
};

namespace {

// The image fitted into a side x side square, centred along the shorter
// side, on a transparent canvas; an image or side below 1 px is returned as
// it is. (The row model sits below the interface kit's image tools, so it
// keeps this one fitting of its own.)
QImage fittedCopy(const QImage &image, int side)
{
    const QSize size = image.size();
    if (size.width() < 1 || size.height() < 1 || side < 1)
        return image;
    if (size == QSize(side, side))
        return image.copy();
    // The smaller ratio keeps the whole picture inside the square. A 32 x 16 image for side 16
    // gives min(0.5, 1.0) = 0.5, so a 16 x 8 picture whose target starts at (0, 4). Smaller images
    // are enlarged: 8 x 8 gives scale 2.
    const double scale = std::min(double(side) / size.width(), double(side) / size.height());
    const QSizeF picture(size.width() * scale, size.height() * scale);
    const QRectF target((side - picture.width()) * 0.5, (side - picture.height()) * 0.5, picture.width(),
                        picture.height());
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the bands beside the picture would otherwise show
    // garbage.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return canvas;
}

// A null cache means "not made yet"; a null source leaves it null. The cache is not checked
// against the source, so it is right only while setters clear it on every change of image.
const QImage &cachedFit(const QImage &source, QImage &cache, int side)
{
    if (cache.isNull() && !source.isNull())
        cache = fittedCopy(source, side);
    return cache;
}

// Equal cache keys mean shared pixels and skip the costly comparison; images loaded separately
// have different keys and are compared by content.
bool sameImage(const QImage &a, const QImage &b)
{
    return a.cacheKey() == b.cacheKey() || a == b;
}

} // namespace

RBRepresentation::RBRepresentation() : d(new RBRepresentationData) {}
// Defaulted here because RBRepresentationData must be complete where it is cloned or deleted. A
// moved-from row has a null `d`: only assign to it or destroy it.
RBRepresentation::RBRepresentation(const RBRepresentation &other) = default;
RBRepresentation::RBRepresentation(RBRepresentation &&other) noexcept = default;
RBRepresentation &RBRepresentation::operator=(const RBRepresentation &other) = default;
RBRepresentation &RBRepresentation::operator=(RBRepresentation &&other) noexcept = default;
RBRepresentation::~RBRepresentation() = default;

RBRepresentation RBRepresentation::copy() const
{
    RBRepresentation copy(*this);
    // `copy` is not const, so this access already detaches it, and clearing the pointer leaves the
    // original row's reference in place.
    if (copy.d->representedObject)
        copy.d->representedObject = nullptr;
    return copy;
}

QObject *RBRepresentation::representedObject() const { return d->representedObject.data(); }
void RBRepresentation::setRepresentedObject(QObject *object)
{
    if (d.constData()->representedObject != object)
        d->representedObject = object;
}

QColor RBRepresentation::color() const { return d->color; }
void RBRepresentation::setColor(const QColor &color)
{
    if (d.constData()->color != color)
        d->color = color;
}

QString RBRepresentation::string() const { return d->string; }
void RBRepresentation::setString(const QString &string)
{
    if (d.constData()->string != string)
        d->string = string;
}

QString RBRepresentation::substring() const { return d->substring; }
void RBRepresentation::setSubstring(const QString &substring)
{
    if (d.constData()->substring != substring)
        d->substring = substring;
}

QString RBRepresentation::iconName() const { return d->iconName; }
void RBRepresentation::setIconName(const QString &imageName)
{
    if (d.constData()->iconName != imageName)
        d->iconName = imageName;
}

QImage RBRepresentation::icon() const { return d->icon; }
void RBRepresentation::setIcon(const QImage &icon)
{
    if (d.constData()->icon.cacheKey() == icon.cacheKey())
        return;
    // This first write detaches; the lines after it change only this row's block, so former
    // sharers keep their icon and fitted copies.
    d->icon = icon;
    d->icon16 = QImage();
    d->icon24 = QImage();
    // Only the height counts: 16 px gives false, 17 px true, a 40 x 10 image false. This
    // overwrites an earlier setNeedsScaleDown(), so call that after setIcon().
    d->needsScaleDown = !icon.isNull() && icon.height() > 16;
}

QImage RBRepresentation::secondaryIcon() const { return d->secondaryIcon; }
void RBRepresentation::setSecondaryIcon(const QImage &icon)
{
    if (d.constData()->secondaryIcon.cacheKey() != icon.cacheKey())
        d->secondaryIcon = icon;
}

QImage RBRepresentation::highlightedIcon() const { return d->highlightedIcon; }
void RBRepresentation::setHighlightedIcon(const QImage &icon)
{
    if (d.constData()->highlightedIcon.cacheKey() == icon.cacheKey())
        return;
    d->highlightedIcon = icon;
    d->highlightedIcon16 = QImage();
    d->highlightedIcon24 = QImage();
}

// `d` is const here, so filling the mutable cache does not detach, and all rows sharing the block
// reuse the result.
QImage RBRepresentation::icon16() const { return cachedFit(d->icon, d->icon16, 16); }
QImage RBRepresentation::icon24() const { return cachedFit(d->icon, d->icon24, 24); }
QImage RBRepresentation::highlightedIcon16() const { return cachedFit(d->highlightedIcon, d->highlightedIcon16, 16); }
QImage RBRepresentation::highlightedIcon24() const { return cachedFit(d->highlightedIcon, d->highlightedIcon24, 24); }

quint32 RBRepresentation::primaryCount() const { return d->primaryCount; }
void RBRepresentation::setPrimaryCount(quint32 count)
{
    if (d.constData()->primaryCount != count)
        d->primaryCount = count;
}

quint32 RBRepresentation::secondaryCount() const { return d->secondaryCount; }
void RBRepresentation::setSecondaryCount(quint32 count)
{
    if (d.constData()->secondaryCount != count)
        d->secondaryCount = count;
}

bool RBRepresentation::important() const { return d->important; }
void RBRepresentation::setImportant(bool important)
{
    if (d.constData()->important != important)
        d->important = important;
}

bool RBRepresentation::unread() const { return d->unread; }
void RBRepresentation::setUnread(bool unread)
{
    if (d.constData()->unread != unread)
        d->unread = unread;
}

bool RBRepresentation::needsScaleDown() const { return d->needsScaleDown; }
void RBRepresentation::setNeedsScaleDown(bool needsScaleDown)
{
    if (d.constData()->needsScaleDown != needsScaleDown)
        d->needsScaleDown = needsScaleDown;
}

int RBRepresentation::compare(const RBRepresentation &other) const
{
    const int order = d->string.compare(other.d->string);
    // Reduces QString's result to its sign. A 0 means equal main texts only; the rows can still
    // differ under ==.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool operator==(const RBRepresentation &a, const RBRepresentation &b)
{
    if (a.d == b.d)
        return true;
    const RBRepresentationData &x = *a.d;
    const RBRepresentationData &y = *b.d;
    // Plain fields come first, so the image comparisons, which may go through pixels, run only
    // when the rest matches. The fitted copies are left out because they derive from the icons.
    return x.string == y.string && x.substring == y.substring && x.color == y.color && x.iconName == y.iconName
           && x.primaryCount == y.primaryCount && x.secondaryCount == y.secondaryCount
           && x.important == y.important && x.unread == y.unread && x.needsScaleDown == y.needsScaleDown
           && sameImage(x.icon, y.icon) && sameImage(x.secondaryIcon, y.secondaryIcon)
           && sameImage(x.highlightedIcon, y.highlightedIcon);
}
