#pragma once
// The small modal window "StatusEditor" in which a new status message is
// typed: the field, an accepting button (tag 1) and a cancelling one (tag 0).

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>


class ZVStatusEditor : public QObject
{
    Q_OBJECT
public:
    // The code of the accepting button.
    static constexpr int AcceptTag = 1;

    explicit ZVStatusEditor(QObject *parent = nullptr);
    ~ZVStatusEditor() override;

    QDialog *window() const { return m_window; }
    void setWindow(QDialog *window) { m_window = window; }
    QLineEdit *statusTextField() const { return m_statusTextField; }
    void setStatusTextField(QLineEdit *field) { m_statusTextField = field; }
    QPushButton *acceptButton() const { return m_acceptButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // Shows the window application-modal; the code the run ended with.
    int run();
    // The buttons' action: ends the run with `tag` and hides the window.
    void end(int tag);
    QString statusMessage() const;

private:
    QPointer<QDialog> m_window;
    QPointer<QLineEdit> m_statusTextField;
    QPointer<QPushButton> m_acceptButton;
    QPointer<QPushButton> m_cancelButton;
};
