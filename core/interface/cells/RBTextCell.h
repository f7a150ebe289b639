#pragma once
// Text cells: painters of one line of styled text in a row's frame, the
// inner cells of the image-and-text cells and cells of their own in tables.
//
// RBTextCell is the plain cell: a string (or any object value shown as
// text), a font (the application font at 11 px when none is set), a text
// colour and a highlighted state, kept as an RBAttributedText that is built
// when the text, font or state changes and only drawn when painting. The
// styled subclasses rebuild their text in recalculateAttributedString().
// layout() answers where the text goes in a frame, paint() draws it.

#include "core/utilities/text/RBAttributedText.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <optional>

class QPainter;

class RBTextCell
{
public:
    RBTextCell();
    virtual ~RBTextCell();
    RBTextCell(const RBTextCell &) = delete;
    RBTextCell &operator=(const RBTextCell &) = delete;

    QVariant objectValue() const { return m_objectValue; }
    // Stores the value; its text becomes the string value (an
    // RBAttributedText is taken as it is).
    virtual void setObjectValue(const QVariant &value);
    QString stringValue() const { return m_text.text; }
    virtual void setStringValue(const QString &string);
    const RBAttributedText &attributedStringValue() const { return m_text; }
    void setAttributedStringValue(const RBAttributedText &text);

    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);

    // The cell's font, else the application font at 11 px.
    QFont font() const;
    bool hasFont() const { return m_font.has_value(); }
    void setFont(const QFont &font);
    // The colour of text no run colours.
    QColor textColor() const { return m_text.foreground; }
    void setTextColor(const QColor &color);

    // The text's natural size.
    virtual QSizeF cellSize() const;
    // Its height alone, from the fonts' metrics (kept until the text or its
    // style changes): centring needs no layout of the text.
    qreal cellHeight() const;
    // Where the text is drawn in `frame`.
    virtual QRectF layout(const QRectF &frame) const;
    virtual void paint(QPainter &painter, const QRectF &frame) const;

    // The application font at `pixelSize`.
    static QFont systemFont(qreal pixelSize = 11);

protected:
    // Rebuilds the styled text from the string and state; the plain cell
    // shows the string in its font and colour.
    virtual void recalculateAttributedString();
    // Refreshes what a subclass derives from the styled text for drawing.
    virtual void didRebuild() {}
    // recalculateAttributedString, then didRebuild.
    void rebuild();
    virtual void drawInterior(QPainter &painter, const QRectF &frame) const;
    // The frame centred vertically on the text's height when taller.
    QRectF centeredOnCellSize(const QRectF &frame) const;
    // Stores the object value alone.
    void storeObjectValue(const QVariant &value) { m_objectValue = value; }

    RBAttributedText m_text;

private:
    QVariant m_objectValue;
    mutable qreal m_cellHeight = -1;
    std::optional<QFont> m_font;
    bool m_highlighted = false;
};

// Centres its text vertically; in highlight mode draws it itself, 13 px,
// with a dark grey copy 1 px lower while highlighted. Draws nothing for an
// empty string.
class RBCenteredTextFieldCell : public RBTextCell
{
public:
    RBCenteredTextFieldCell();

    bool highlightMode() const { return m_highlightMode; }
    void setHighlightMode(bool highlightMode) { m_highlightMode = highlightMode; }

    QRectF layout(const QRectF &frame) const override;
    void paint(QPainter &painter, const QRectF &frame) const override;

protected:
    void drawInterior(QPainter &painter, const QRectF &frame) const override;

protected:
    void didRebuild() override;

private:
    bool m_highlightMode = false;
    // The highlight-mode text: the first character's style at 13 px.
    RBAttributedText m_highlightModeText;
};

// The source list's main line: bold, in yellow (`main`) or white with a
// dark grey shadow while highlighted.
class ZVLeopardTextCell : public RBCenteredTextFieldCell
{
public:
    ZVLeopardTextCell();

    bool main() const { return m_main; }
    void setMain(bool main);

protected:
    void recalculateAttributedString() override;

private:
    bool m_main = false;
};

// The second line: grey, light grey while highlighted.
class ZVSubTextCell : public ZVLeopardTextCell
{
protected:
    void recalculateAttributedString() override;
};

// Grey text with a white shadow.
class RBEmbossedTextFieldCell : public ZVLeopardTextCell
{
protected:
    void recalculateAttributedString() override;
};

// White text for dark panels (a little darker while highlighted).
class RBWhiteTextFieldCell : public ZVLeopardTextCell
{
public:
    QRectF layout(const QRectF &frame) const override;

protected:
    void didRebuild() override;
    void drawInterior(QPainter &painter, const QRectF &frame) const override;

private:
    RBAttributedText m_white;
};

// A group header: the text in capitals, bold, grey-blue with a white
// shadow (white on grey-blue while highlighted). A representation given as
// value shows its string.
class ZVLeopardGroupCell : public ZVLeopardTextCell
{
public:
    ZVLeopardGroupCell();

    void setObjectValue(const QVariant &value) override;
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    QRectF layout(const QRectF &frame) const override;

protected:
    void recalculateAttributedString() override;
    void drawInterior(QPainter &painter, const QRectF &frame) const override;

private:
    bool m_selected = false;
};

// Centres its text vertically on its size, measured at the first drawing
// after a new value.
class HMVerticallyCenteredCell : public RBTextCell
{
public:
    HMVerticallyCenteredCell();

    void setObjectValue(const QVariant &value) override;
    void setStringValue(const QString &string) override;
    bool hasCellSize() const { return m_hasCellSize; }
    QSizeF cachedCellSize() const { return m_theSize; }

    QRectF layout(const QRectF &frame) const override;

protected:
    void drawInterior(QPainter &painter, const QRectF &frame) const override;

private:
    const QSizeF &theSize() const;

    mutable QSizeF m_theSize;
    mutable bool m_hasCellSize = false;
};

// A table separator: a white line 1 px high from 10 px in, across the
// middle of rows taller than 1 px.
class RBSeparatorDataCell : public RBTextCell
{
public:
    void setObjectValue(const QVariant &) override {}
    void paint(QPainter &painter, const QRectF &frame) const override;

protected:
    void drawInterior(QPainter &, const QRectF &) const override {}
};

namespace RBAttributedTextTail {
// The shared paragraph style: left aligned, elided at the tail.
const RBParagraphStyle &tailParagraphStyle();
} // namespace RBAttributedTextTail
