#pragma once
// A modal alert: message, informative text and buttons, shown as plain text.
// Every alert of the shared library goes through the current presenter, so
// tests (and the front end, if it wants another look) can replace it. The
// presenter also answers the other questions a window asks: which folder or
// file(s) to open, where to save, and one line of text.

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

// A folder, file or files to open, or a file to save to.
struct RBFilePanel
{
    enum class Kind { OpenFolder, OpenFile, OpenFiles, Save };

    Kind kind = Kind::OpenFile;
    QString title;
    // Where the panel starts.
    QString directory;
    // Save: the proposed file name.
    QString fileName;
    // Name filters such as "Styles (*.zvr2Style)"; none shows every file.
    QStringList filters;
};

// One line of text (the text prompt panel: main text, smaller explanation,
// title; `value` is what the field starts with). A secure field hides what
// is typed.
struct RBTextQuestion
{
    QString text;
    QString smallText;
    QString title;
    QString value;
    bool secure = false;
};

class RBAlertPresenter
{
public:
    virtual ~RBAlertPresenter();
    virtual int present(const RBAlert &alert) = 0;
    // The chosen paths (one for a folder, a file or a save); empty when the
    // user cancelled. The default runs the platform's file dialog.
    virtual QStringList choosePaths(const RBFilePanel &panel);
    // True when ended with OK; *value then holds the text (it is replaced
    // whatever the outcome). The default runs the text prompt panel; false
    // without asking when that panel cannot be built.
    virtual bool askText(const RBTextQuestion &question, QString *value);

    // The presenter in use: the one set, else a plain-text QMessageBox.
    static RBAlertPresenter *current();
    // Not owned; null restores the message box. Main thread only.
    static void setCurrent(RBAlertPresenter *presenter);
    // Whether a presenter set with setCurrent answers (windows that show
    // dialogs of their own let it answer them instead).
    static bool isReplaced();
};
