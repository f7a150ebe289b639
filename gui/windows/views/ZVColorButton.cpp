/*
 * Two push buttons that each hold one value, let the user change it in a modal dialog and announce
 * the change. Clicks and calls from code both end in the same setter, so there is a single place
 * that compares with the held value and emits. The static conversions turn a value into the text
 * kept in settings and back, and report unreadable text instead of guessing.
 */
#include "gui/windows/views/ZVColorButton.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QPainter>
#include <QStyleOptionButton>

ZVColorButton::ZVColorButton(QWidget *parent) : QPushButton(parent)
{
    setMinimumWidth(44);
    connect(this, &QPushButton::clicked, this, &ZVColorButton::choose);
}

void ZVColorButton::setColor(const QColor &color)
{
    // An invalid colour is ignored, so the button keeps the last valid one. Setting the same
    // colour again emits nothing, which stops two connected controls from signalling each other
    // endlessly.
    if (!color.isValid() || color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged(m_color);
}

void ZVColorButton::choose()
{
    const QColor chosen = QColorDialog::getColor(m_color, window(), QString(), QColorDialog::ShowAlphaChannel);
    // A cancelled dialog returns an invalid colour.
    if (chosen.isValid())
        setColor(chosen);
}

void ZVColorButton::paintEvent(QPaintEvent *event)
{
    // The base class paints the button first; the swatch then goes on top, inset 8 units at the
    // sides and 6 above and below so that the frame stays visible.
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(8, 6, -8, -6);
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(m_color);
    painter.drawRect(swatch);
}

QString ZVColorButton::storedValue(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

QColor ZVColorButton::colorFromValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QColor)
        return value.value<QColor>();
    if (value.typeId() != QMetaType::QString)
        return QColor();
    // The length includes the "#": "#80FF0000" has 9 characters and is accepted, "#F00" has 4 and
    // is refused. Digits that are not hexadecimal pass this test but still give an invalid colour
    // from fromString.
    const QString text = value.toString();
    // Only the stored forms, not colour names.
    if (!text.startsWith(QLatin1Char('#')) || (text.size() != 9 && text.size() != 7))
        return QColor();
    return QColor::fromString(text);
}

ZVFontButton::ZVFontButton(QWidget *parent) : QPushButton(parent)
{
    setCurrentFont(font());
    connect(this, &QPushButton::clicked, this, &ZVFontButton::choose);
}

void ZVFontButton::setCurrentFont(const QFont &font)
{
    // The stored text is compared too, so fonts that compare equal but would be saved differently
    // still count as a change.
    const bool changed = font != m_font || font.toString() != m_font.toString();
    m_font = font;
    setText(QStringLiteral("%1 %2").arg(font.family()).arg(font.pointSizeF()));
    if (changed)
        Q_EMIT currentFontChanged(m_font);
}

void ZVFontButton::choose()
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, m_font, window());
    if (ok)
        setCurrentFont(chosen);
}

QString ZVFontButton::storedValue(const QFont &font)
{
    return font.toString();
}

bool ZVFontButton::fontFromValue(const QVariant &value, QFont *font)
{
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return false;
    // Parsing goes into a local font, so the caller's font is untouched on failure. A null pointer
    // just tests the value.
    QFont read;
    if (!read.fromString(value.toString()))
        return false;
    if (font)
        *font = read;
    return true;
}
