#pragma once
// The support-ticket window ("TicketSubmit"): fills in the user's name,
// checks the form, turns the description into HTML and posts everything to
// the maker's ticket service, reporting the outcome in an alert.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextDocument;
class QTextEdit;
class QWidget;

// The description's initial text.
extern const QString HMSubmitDescriptionPlaceholder;

class HMSubmitTicketController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString email READ email WRITE setEmail)
    Q_PROPERTY(QString summary READ summary WRITE setSummary)
    Q_PROPERTY(QStringList tags READ tags WRITE setTags)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QVariant projectID READ projectID CONSTANT)
public:
    // Made on first use and kept; null (after a log line and an alert, and
    // tried again next time) while the program has no project number or no
    // ticket service. Main thread only.
    static HMSubmitTicketController *sharedController();
    // Whether the program names a ticket service to send to (a project
    // number and an https address): the menus offer the window only then.
    static bool isConfigured();
    ~HMSubmitTicketController() override;

    QString windowNibName() const { return QStringLiteral("TicketSubmit"); }
    // Made on first use, then reset().
    QWidget *window();
    // Centred, then shown and raised.
    void showWindow();

    QString name() const;
    void setName(const QString &name);
    QString email() const;
    void setEmail(const QString &email);
    QString summary() const;
    void setSummary(const QString &summary);
    QStringList tags() const;
    void setTags(const QStringList &tags);
    // The rich-text description being edited.
    QTextDocument *description() const;
    bool isBusy() const { return m_busy; }
    QVariant projectID() const { return m_projectID; }

    // The account's full name, no address (there is no address book), empty
    // summary and tags, the placeholder as description.
    void reset();
    // True when every named field is filled, else alerts which are not.
    bool passNilTest(const QStringList &fields);

    QPushButton *submitButton() const { return m_submit; }

public Q_SLOTS:
    void submitTicket();

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    HMSubmitTicketController(const QVariant &projectID, const QString &ticketURL);
    void setBusy(bool busy);
    QVariant valueForField(const QString &field) const;

    QVariant m_projectID;
    QString m_ticketURL;
    bool m_busy = false;
    QPointer<QWidget> m_window;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_summary = nullptr;
    QLineEdit *m_tags = nullptr;
    QTextEdit *m_description = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_submit = nullptr;
};
