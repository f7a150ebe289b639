#pragma once
// Asks the user for one line of text in an application-modal panel (the
// interface "TextFieldPanel": main text, smaller explanation, the field, OK
// and Cancel). One per process. The caller's string is replaced by the
// field's text whatever the outcome; only the answer tells OK from Cancel.
// In secure mode the field hides what is typed; its text is never logged.
// The static forms ask through the current alert presenter.

#include "core/utilities/observing/RBSharedObject.h"

#include <QPointer>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

struct RBTextQuestion;

class RBRunTextFieldPanel : public RBNibLoadingSharedObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString smallText READ smallText WRITE setSmallText)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString value READ value WRITE setValue)
    Q_PROPERTY(bool isSecure READ isSecure WRITE setSecure)
public:
    RBRunTextFieldPanel();
    ~RBRunTextFieldPanel() override;

    QString nibName() const override { return QStringLiteral("TextFieldPanel"); }

    // On the shared instance; false without running anything when the panel
    // cannot be built.
    static bool runPanelWithSmallText(const QString &text, const QString &smallText, const QString &title,
                                      QString *result);
    static bool runPanel(const QString &text, const QString &title, QString *result);
    // What the default alert presenter does with a text question: runs the
    // shared panel (secure as the question says, for this run only).
    static bool runQuestion(const RBTextQuestion &question, QString *result);

    // Centres the panel, shows the texts and *result, runs it modally and
    // stores the field's text back in *result; true when ended with OK.
    bool runPanelWithSmallTextOnInstance(const QString &text, const QString &smallText, const QString &title,
                                         QString *result);

    QDialog *panel() const { return m_panel; }
    QLineEdit *field() const { return m_field; }

    QString text() const;
    void setText(const QString &text);
    QString smallText() const;
    void setSmallText(const QString &text);
    QString title() const;
    void setTitle(const QString &title);
    QString value() const;
    void setValue(const QString &value);
    bool isSecure() const { return m_secure; }
    void setSecure(bool secure);

    // Called by the interface once built.
    void awakeFromNib(QDialog *panel, QLabel *text, QLabel *smallText, QLineEdit *field);

public Q_SLOTS:
    // OK: ends the run with code 1 and hides the panel.
    void acceptModal();
    // Cancel: ends the run with code 0 and hides the panel.
    void cancelModal();

private:
    QPointer<QDialog> m_panel;
    QPointer<QLabel> m_text;
    QPointer<QLabel> m_smallText;
    QPointer<QLineEdit> m_field;
    bool m_secure = false;
};
