#pragma once
// A progress window: a title, two lines of text, a bar that is either busy
// (indeterminate) or shows `progress` (0 to 100), and a Cancel button that
// marks the viewer cancelled for the worker to notice. A worker on another
// thread hands progress over with a queued call of update() and reads
// isCancelled() (safe from any thread).

#include <QObject>
#include <QObjectList>
#include <QPointer>
#include <QVariant>
#include <atomic>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>

class RBProgressViewer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString subtext READ subtext WRITE setSubtext NOTIFY subtextChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(bool cancelled READ isCancelled WRITE setCancelled NOTIFY cancelledChanged)
public:
    explicit RBProgressViewer(QObject *parent = nullptr);
    ~RBProgressViewer() override;

    // Builds the window (buildInterface()) and sets the texts. False, with
    // "Warning! Could not load nib file "<class>"" logged, when the window
    // cannot be built; the viewer is then of no use.
    bool initWithTitle(const QString &title, const QString &text, const QString &subtext);

    QDialog *window() const { return m_window; }
    QProgressBar *bar() const { return m_bar; }
    QObjectList topLevelObjs() const;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QString subtext() const { return m_subtext; }
    void setSubtext(const QString &subtext);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool isCancelled() const { return m_cancelled.load(); }
    void setCancelled(bool cancelled);

public Q_SLOTS:
    // Not cancelled, busy; the window centred, in front and active.
    void start();
    // The Cancel button: busy first, then cancelled.
    void cancel();
    void switchToDeterminate();
    void switchToIndeterminate();
    // progress = the value as a number.
    void update(const QVariant &value);
    // Not busy, hidden, not cancelled.
    void stop();

Q_SIGNALS:
    void titleChanged();
    void textChanged();
    void subtextChanged();
    void progressChanged();
    void busyChanged();
    void cancelledChanged();

protected:
    // Builds the window into `topLevelObjects` and wires it up (through
    // setWidgets()); a subclass builds its own. False when it cannot.
    virtual bool buildInterface(QObjectList &topLevelObjects);
    void setWidgets(QDialog *window, QLabel *text, QLabel *subtext, QProgressBar *bar);

private:
    void refreshBar();

    QPointer<QDialog> m_window;
    QPointer<QLabel> m_textLabel;
    QPointer<QLabel> m_subtextLabel;
    QPointer<QProgressBar> m_bar;
    QList<QPointer<QObject>> m_topLevelObjs;
    QString m_title;
    QString m_text;
    QString m_subtext;
    double m_progress = 0;
    bool m_busy = false;
    std::atomic<bool> m_cancelled{false};
};
