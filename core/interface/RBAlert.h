#pragma once
// A modal alert: message, informative text and buttons, shown as plain text.
// Every alert of the shared library goes through the current presenter, so
// tests (and the front end, if it wants another look) can replace it.

#include <QString>
#include <QStringList>

class QWidget;

struct RBAlert
{
    enum class Style { Warning, Informational, Critical };

    Style style = Style::Warning;
    QString messageText;
    QString informativeText;
    // Left to right as read; the first is the default. None shows "OK".
    QStringList buttons;
    // A "Do not show this message again" check box under the texts; the
    // presenter leaves its state in `suppressionChecked` when the alert closes.
    bool showsSuppressionButton = false;
    mutable bool suppressionChecked = false;

    // Shows the alert through the current presenter and waits for an answer:
    // the index of the chosen button (0 when the alert was dismissed).
    int runModal() const;
};

class RBAlertPresenter
{
public:
    virtual ~RBAlertPresenter();
    virtual int present(const RBAlert &alert) = 0;

    // The presenter in use: the one set, else a plain-text QMessageBox.
    static RBAlertPresenter *current();
    // Not owned; null restores the message box. Main thread only.
    static void setCurrent(RBAlertPresenter *presenter);
};
