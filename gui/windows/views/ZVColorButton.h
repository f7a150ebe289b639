#pragma once
// Buttons that show and pick a colour or a font. A click opens the
// platform's colour or font dialog; a choice sets the value and emits the
// change signal (setting it from code emits too; binders block signals while
// loading). Settings keep colours as "#AARRGGBB" and fonts as
// QFont::toString(); the stored forms are read back here.

#include <QColor>
#include <QFont>
#include <QPushButton>

class ZVColorButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged USER true)
public:
    explicit ZVColorButton(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // "#AARRGGBB", and back (an invalid colour when the value is not one of
    // the stored forms "#AARRGGBB" or "#RRGGBB").
    static QString storedValue(const QColor &color);
    static QColor colorFromValue(const QVariant &value);

Q_SIGNALS:
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose();
    QColor m_color = Qt::black;
};

class ZVFontButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QFont currentFont READ currentFont WRITE setCurrentFont NOTIFY currentFontChanged USER true)
public:
    explicit ZVFontButton(QWidget *parent = nullptr);

    QFont currentFont() const { return m_font; }
    void setCurrentFont(const QFont &font);

    static QString storedValue(const QFont &font);
    // False when the value is not a stored font.
    static bool fontFromValue(const QVariant &value, QFont *font);

Q_SIGNALS:
    void currentFontChanged(const QFont &font);

private:
    void choose();
    QFont m_font;
};
