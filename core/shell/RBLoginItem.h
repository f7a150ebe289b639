#pragma once
// Starting the program at login: an autostart entry
// ("$XDG_CONFIG_HOME/autostart/<desktop id>.desktop") whose Exec runs this
// program with "--autostart". Changes are made on a worker thread; `isBusy`
// is true from the request until the main thread has taken the result, so a
// switch bound to it stays disabled meanwhile.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

class RBLoginItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
public:
    // This program: the application's file path, its desktop file name (else
    // its application name) and its display name.
    explicit RBLoginItem(QObject *parent = nullptr);
    RBLoginItem(const QString &programPath, const QString &desktopId, const QString &name,
                QObject *parent = nullptr);
    ~RBLoginItem() override; // waits for a change under way

    QString programPath() const { return m_programPath; }
    // "$XDG_CONFIG_HOME/autostart/<desktop id>.desktop".
    QString entryPath() const;
    static QString autostartFolder();

    // An autostart entry runs this program (and is not hidden).
    bool isEnabled() const;
    // Writes the entry (true) or removes every autostart entry that runs this
    // program (false), on a worker thread.
    void setEnabled(bool enabled);
    bool isBusy() const { return m_busy; }

    // The argument the entry passes.
    static QString autostartArgument() { return QStringLiteral("--autostart"); }
    // Started by the session's autostart: "--autostart" among the arguments.
    static bool wasLaunchedAsLoginItem(const QStringList &arguments);
    static bool wasLaunchedAsLoginItem();
    // Only the login window's creator code ("lgnw") is known here, and only
    // for a start by the session's autostart.
    static bool wasLaunchedByProcess(const QString &creatorCode, const QStringList &arguments);
    static bool wasLaunchedByProcess(const QString &creatorCode);

    // The entry's text for a program path and name.
    static QByteArray entryText(const QString &programPath, const QString &name);

signals:
    void isBusyChanged(bool busy);
    // A change has ended (on the main thread); `ok` false when a file could
    // not be written or removed.
    void changeFinished(bool enabled, bool ok);

private:
    void setBusy(bool busy);

    QString m_programPath;
    QString m_desktopId;
    QString m_name;
    bool m_busy = false;
    int m_pending = 0; // changes whose result the main thread has not taken yet
    QFuture<bool> m_change;
};
