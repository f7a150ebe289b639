#pragma once
// The shared "Operation Progress" window: one item per operation of every
// listed queue, each with the operation's image, text, second line and a
// progress bar. RBOperationController is a shared queue that shows it.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/operations/NSTrackableOperation.h"

#include <QFrame>
#include <QHash>
#include <QPointer>

class QLabel;
class QProgressBar;
class QVBoxLayout;

class NSOQCollectionViewItem : public QFrame
{
    Q_OBJECT
public:
    explicit NSOQCollectionViewItem(const QSharedPointer<NSTrackableOperation> &operation, QWidget *parent = nullptr);

    NSTrackableOperation *operation() const { return m_operation.data(); }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QString text() const;
    QString subtext() const;

public Q_SLOTS:
    void refresh();

private:
    QSharedPointer<NSTrackableOperation> m_operation;
    QLabel *m_image;
    QLabel *m_text;
    QLabel *m_subtext;
    QProgressBar *m_progressIndicator;
};

class NSOQWindowController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle WRITE setWindowTitle NOTIFY windowTitleChanged)
public:
    // Created on first use (main thread), kept for the life of the process.
    static NSOQWindowController *sharedWindowController();
    ~NSOQWindowController() override;

    QString windowNibName() const { return QStringLiteral("NSOperationQueueUI"); }
    QWidget *window();
    void showWindow();

    // A queue is listed once; a queue that is destroyed leaves the list.
    void addQueue(RBOperationQueue *queue);
    void removeQueue(RBOperationQueue *queue);
    QList<RBOperationQueue *> operationQueues() const;

    // Every operation of the listed queues, in queue order, as of the last
    // updateOperations() (run on the main thread after each queue change).
    QList<QSharedPointer<NSTrackableOperation>> operations() const;
    QList<NSOQCollectionViewItem *> items() const;

    QString windowTitle() const;
    void setWindowTitle(const QString &title);

public Q_SLOTS:
    void updateOperations();

Q_SIGNALS:
    void operationsChanged();
    void windowTitleChanged(const QString &title);

private:
    NSOQWindowController();
    void scheduleUpdate();
    void syncItems();

    mutable QMutex m_mutex;
    QList<QPointer<RBOperationQueue>> m_queues;
    QList<QSharedPointer<NSTrackableOperation>> m_operations;
    QString m_windowTitle = QStringLiteral("Operation Progress");
    QPointer<QWidget> m_window;
    QVBoxLayout *m_itemLayout = nullptr;
    QHash<NSTrackableOperation *, NSOQCollectionViewItem *> m_items;
};

class RBOperationController : public RBSharedObject
{
    Q_OBJECT
public:
    RBOperationController();
    // Cancels every operation of its queue.
    ~RBOperationController() override;

    RBOperationQueue *queue() const { return m_queue; }
    NSOQWindowController *windowController() const { return m_windowController; }
    void addOperation(const QSharedPointer<NSTrackableOperation> &operation);

private:
    RBOperationQueue *m_queue;
    QPointer<NSOQWindowController> m_windowController;
};
