#pragma once
// Background operations that describe themselves (title, second line, image,
// progress) while they run on a thread pool, and the queue that runs them.
// Nothing in the programs adds operations yet; the kit is optional.

#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

class NSTrackableOperation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool isIndeterminate READ isIndeterminate WRITE setIndeterminate NOTIFY isIndeterminateChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString subtext READ subtext WRITE setSubtext NOTIFY subtextChanged)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool isAnimated READ isAnimated CONSTANT)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY finished)
public:
    explicit NSTrackableOperation(QObject *parent = nullptr);
    ~NSTrackableOperation() override;

    // Operations are shared between the queue and whoever shows them; the
    // object goes on its own thread once the last holder lets go.
    template<class T, class... Args>
    static QSharedPointer<T> create(Args &&...args)
    {
        return QSharedPointer<T>(new T(std::forward<Args>(args)...), &QObject::deleteLater);
    }

    // Every property may be read and written from any thread; its change
    // signal is emitted on the writing thread.
    double progress() const;
    void setProgress(double progress);
    bool isIndeterminate() const;
    void setIndeterminate(bool indeterminate);
    QString text() const;
    void setText(const QString &text);
    QString subtext() const;
    void setSubtext(const QString &subtext);
    // Null until set: the progress list then shows its standard image.
    QImage image() const;
    void setImage(const QImage &image);
    bool isAnimated() const { return true; }

    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    void cancel();

    // Runs main() on the calling thread (the queue calls it on a pool
    // thread); a cancelled operation finishes without running.
    void start();

Q_SIGNALS:
    void progressChanged(double progress);
    void isIndeterminateChanged(bool indeterminate);
    void textChanged(const QString &text);
    void subtextChanged(const QString &subtext);
    void imageChanged(const QImage &image);
    void started();
    void finished();

protected:
    // The work; updates the properties as it goes.
    virtual void main() {}
    // Sleeps until the deadline or until cancelled; true when cancelled.
    bool waitUntilCancelled(QDeadlineTimer deadline);

private:
    template<class V, class S>
    void store(V &field, const V &value, S signal);

    // Standard primitives: the sleeping wait must be visible to the thread sanitizer.
    mutable std::mutex m_mutex;
    std::condition_variable m_cancelled;
    double m_progress = 0;
    bool m_indeterminate = true;
    QString m_text;
    QString m_subtext;
    QImage m_image;
    bool m_isCancelled = false;
    bool m_isExecuting = false;
    bool m_isFinished = false;
};

// Waits for its duration, showing progress rising a tenth of a second at a
// time; for trying the progress list.
class NSSleepOperation : public NSTrackableOperation
{
    Q_OBJECT
    Q_PROPERTY(double duration READ duration WRITE setDuration)
public:
    explicit NSSleepOperation(double seconds = 0, QObject *parent = nullptr);
    static QSharedPointer<NSSleepOperation> operationWithDuration(double seconds);

    double duration() const;
    void setDuration(double seconds);

public Q_SLOTS:
    // Main thread: one step of (progress x duration + 0.1) / duration, then
    // again 0.1 s later until the operation has finished.
    void updateProgress();

protected:
    void main() override;

private:
    QTimer m_tick;
    std::atomic<double> m_duration;
};

// Runs operations on its own thread pool and lists those not yet finished.
class RBOperationQueue : public QObject
{
    Q_OBJECT
public:
    explicit RBOperationQueue(QObject *parent = nullptr);
    // Cancels what is left and waits for the running operations.
    ~RBOperationQueue() override;

    // Ignored for an operation that has finished or is listed already.
    void addOperation(const QSharedPointer<NSTrackableOperation> &operation);
    QList<QSharedPointer<NSTrackableOperation>> operations() const;
    void cancelAllOperations();
    bool waitForDone(int msecs = -1);
    QThreadPool *threadPool() { return &m_pool; }

Q_SIGNALS:
    // Emitted on the thread that changed the list.
    void operationsChanged();

private:
    void operationDidFinish(const QSharedPointer<NSTrackableOperation> &operation);

    mutable QMutex m_mutex;
    QList<QSharedPointer<NSTrackableOperation>> m_operations;
    QThreadPool m_pool;
};
