#pragma once
// The composite cell of a source-list row, fed with the row's
// RBRepresentation: an icon at the left, a state icon at the right, count
// pills before it and one or two lines of text drawn by inner text cells.
// One cell paints every row of a list: the delegate gives it each row's
// value and selected state, then calls paint().
//
// Subclasses choose the inner cells and styling: RBSourceListCell (ordinary
// rows), RBSourceListGroupCell (group headers), RBSourceListSeparatorCell
// (separator rows), TSSourceListCell (text styled by the cell itself) and
// RBBigHUDImageAndTextCell (large white text, no pills).

#include "core/interface/cells/RBObjectCounter.h"
#include "core/interface/cells/RBTextCell.h"

#include <QImage>
#include <memory>

// Where a row's parts go in its frame.
struct RBImageAndTextLayout
{
    QRectF titleRect;       // the text area (titleRectForBounds)
    qreal inset = 3;        // the text's distance from the text area's left
    QImage icon;            // the icon drawn, or null
    QPointF iconOrigin;     // its top left
    QImage secondaryIcon;   // the state icon, or null
    QPointF secondaryOrigin;
    bool hasCounters = false;
    RBObjectCounterLayout counters;
    QRectF textRect;        // the main line's frame
    QRectF subtextRect;     // the second line's frame (empty without one)
};

class RBImageAndTextCell : public RBTextCell
{
public:
    RBImageAndTextCell();
    ~RBImageAndTextCell() override;

    // A HUD cell neither measures nor draws count pills.
    virtual bool isHUD() const { return false; }

    bool selected() const { return m_selected; }
    // Drives the highlighted look.
    void setSelected(bool selected);
    bool important() const { return m_important; }
    void setImportant(bool important) { m_important = important; }
    bool highlightMode() const { return m_highlightMode; }
    // Passed on to a text cell that has a highlight mode.
    void setHighlightMode(bool highlightMode);
    bool unread() const { return m_unread; }

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    QImage image16() const { return m_image16; }
    void setImage16(const QImage &image) { m_image16 = image; }
    QImage highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const QImage &image) { m_highlightedImage = image; }
    QImage highlightedImage16() const { return m_highlightedImage16; }
    void setHighlightedImage16(const QImage &image) { m_highlightedImage16 = image; }
    QImage secondaryImage() const { return m_secondaryImage; }
    void setSecondaryImage(const QImage &image) { m_secondaryImage = image; }
    quint64 primaryCount() const { return m_primaryCount; }
    void setPrimaryCount(quint64 count) { m_primaryCount = count; }
    quint64 secondaryCount() const { return m_secondaryCount; }
    void setSecondaryCount(quint64 count) { m_secondaryCount = count; }

    RBTextCell *textCell() const { return m_textCell.get(); }
    RBTextCell *subtextCell() const { return m_subtextCell.get(); }

    // A new value (not equal to the current one) is copied into the cell.
    void setObjectValue(const QVariant &value) override;
    void setStringValue(const QString &string) override;
    void setHighlighted(bool highlighted) override;

    // The text area of `bounds`: without the icon, the state icon and the
    // pills.
    QRectF titleRectForBounds(const QRectF &bounds) const;
    RBImageAndTextLayout cellLayout(const QRectF &frame) const;
    QRectF layout(const QRectF &frame) const override { return cellLayout(frame).textRect; }
    void paint(QPainter &painter, const QRectF &frame) const override;

    // The width of the view the cell draws in (separator lines span it);
    // the frame's right edge when unset.
    void setControlWidth(qreal width) { m_controlWidth = width; }

protected:
    RBImageAndTextCell(std::unique_ptr<RBTextCell> textCell, std::unique_ptr<RBTextCell> subtextCell);
    // Copies the object value (a representation) into the cell.
    virtual void updateCells();

    qreal m_controlWidth = -1;

private:
    // The text area before the pills are measured.
    QRectF titleRectWithoutPills(const QRectF &bounds) const;

    bool m_selected = false;
    bool m_important = false;
    bool m_highlightMode = false;
    bool m_unread = false;
    QImage m_image;
    QImage m_image16;
    QImage m_highlightedImage;
    QImage m_highlightedImage16;
    QImage m_secondaryImage;
    quint64 m_primaryCount = 0;
    quint64 m_secondaryCount = 0;
    std::unique_ptr<RBTextCell> m_textCell;
    std::unique_ptr<RBTextCell> m_subtextCell;
};

// Ordinary source-list rows: a Leopard main line and a grey second line.
class RBSourceListCell : public RBImageAndTextCell
{
public:
    RBSourceListCell();

protected:
    RBSourceListCell(std::unique_ptr<RBTextCell> textCell);
};

// Group headers: the main line in capitals, grey-blue.
class RBSourceListGroupCell : public RBSourceListCell
{
public:
    RBSourceListGroupCell();
};

// Separator rows: two lines of 1 px across the view at the row's bottom.
class RBSourceListSeparatorCell : public RBSourceListCell
{
public:
    void setObjectValue(const QVariant &) override {}
    void paint(QPainter &painter, const QRectF &frame) const override;
};

// Rows whose main line the cell styles itself: bold, yellow (`main`) or
// white with a dark grey shadow while highlighted.
class TSSourceListCell : public RBImageAndTextCell
{
public:
    bool main() const { return m_main; }
    void setMain(bool main);

protected:
    void updateCells() override;

private:
    bool m_main = false;
};

// Large white text for dark panels, no pills.
class RBBigHUDImageAndTextCell : public RBImageAndTextCell
{
public:
    RBBigHUDImageAndTextCell();
    bool isHUD() const override { return true; }
};
