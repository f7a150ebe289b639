#pragma once
// The face of a source-list row, apart from the model object it stands for:
// main text and second line, text colour, icons, two counts drawn as pills
// and a few flags. An implicitly shared value: copies are cheap, and a change
// to one copy never shows in another.
//
// Icons taller than 16 px are drawn from fitted 16 and 24 px copies, made on
// first read and kept until the icon is replaced (setting the same image
// again keeps them). `representedObject` is a weak reference to the model
// object; copy() leaves it out.
//
// `iconName` names a resource image for rows that carry no image of their
// own (the rich log's chats); the cell delegate loads it when `icon` is null.

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QPointer>
#include <QSharedDataPointer>
#include <QString>

class RBRepresentationData;

class RBRepresentation
{
public:
    RBRepresentation();
    RBRepresentation(const RBRepresentation &other);
    RBRepresentation(RBRepresentation &&other) noexcept;
    RBRepresentation &operator=(const RBRepresentation &other);
    RBRepresentation &operator=(RBRepresentation &&other) noexcept;
    ~RBRepresentation();

    static RBRepresentation representation() { return RBRepresentation(); }

    // The same row value without `representedObject`.
    RBRepresentation copy() const;

    QObject *representedObject() const;
    void setRepresentedObject(QObject *object);

    QColor color() const;
    void setColor(const QColor &color);
    QString string() const;
    void setString(const QString &string);
    QString substring() const;
    void setSubstring(const QString &substring);
    QString iconName() const;
    void setIconName(const QString &imageName);

    QImage icon() const;
    // A different image drops the fitted copies and decides needsScaleDown
    // (taller than 16 px); the same image changes nothing.
    void setIcon(const QImage &icon);
    QImage secondaryIcon() const;
    void setSecondaryIcon(const QImage &icon);
    QImage highlightedIcon() const;
    // A different image drops its fitted copies; needsScaleDown stays.
    void setHighlightedIcon(const QImage &icon);
    // Fitted copies, made on first read; null without a source image.
    QImage icon16() const;
    QImage icon24() const;
    QImage highlightedIcon16() const;
    QImage highlightedIcon24() const;

    quint32 primaryCount() const;
    void setPrimaryCount(quint32 count);
    quint32 secondaryCount() const;
    void setSecondaryCount(quint32 count);
    bool important() const;
    void setImportant(bool important);
    bool unread() const;
    void setUnread(bool unread);
    bool needsScaleDown() const;
    void setNeedsScaleDown(bool needsScaleDown);

    // Ordering of the main texts by plain string comparison.
    int compare(const RBRepresentation &other) const;

    // Equal rows: every shown field and flag (the icons by their image
    // data), not the represented object.
    friend bool operator==(const RBRepresentation &a, const RBRepresentation &b);

private:
    QSharedDataPointer<RBRepresentationData> d;
};
Q_DECLARE_METATYPE(RBRepresentation)
