#pragma once
// A line edit that shrinks to fit its text but never grows past its
// designed width (or, when it stretches with its parent, past its designed
// right margin); cleared and not being edited, it returns to its design.

#include <QLineEdit>

class FieldEditorTestView : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(bool widthSizable READ widthSizable WRITE setWidthSizable)
public:
    explicit FieldEditorTestView(QWidget *parent = nullptr);
    // Placed at `frame`, which becomes its designed frame.
    explicit FieldEditorTestView(const QRect &frame, QWidget *parent = nullptr);

    QRect defaultFrame() const { return m_defaultFrame; }
    void setDefaultFrame(const QRect &frame) { m_defaultFrame = frame; }
    qreal defaultRightMargin() const { return m_defaultRightMargin; }
    // Whether the field stretches with its parent's width.
    bool widthSizable() const { return m_widthSizable; }
    void setWidthSizable(bool sizable) { m_widthSizable = sizable; }

    // Once placed: learns the right margin it was designed with.
    void awakeFromNib();
    void updateDefaultMargins();
    void resetFrameToDefault();
    void sizeToFit();

protected:
    bool event(QEvent *event) override;

private:
    int fittingWidth() const;

    QRect m_defaultFrame;
    qreal m_defaultRightMargin = 0;
    bool m_widthSizable = false;
};
