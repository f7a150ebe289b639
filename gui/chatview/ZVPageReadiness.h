#pragma once
// The readiness rule every owner of a style page follows. Only a finished
// main-frame load that started as a load counts (a refused navigation also
// reports a finished, failed load); the page is ready when its document
// element's outer HTML is longer than 49 characters. A ready page is
// announced 0.2 s later; a page that is not ready is loaded again 0.1 s later,
// at most 20 times, after which the owner is told to give up on it.

#include <QObject>
#include <QUrl>

#include <functional>

class QWebEnginePage;

class ZVPageReadiness : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMinimumLength = 50;
    static constexpr int kMaximumRetries = 20;

    // `reload` loads the same page again.
    ZVPageReadiness(QWebEnginePage *page, std::function<void()> reload, QObject *parent = nullptr);

    // A new page is being loaded on purpose: the retry count starts again.
    void beginLoad();
    bool isReady() const { return m_ready; }
    // The document went away: not ready, and no load is awaited.
    void reset();
    int retries() const { return m_retries; }
    // Fewer retries make a stuck page give up sooner (tests).
    void setMaximumRetries(int retries) { m_maximumRetries = retries; }
    static bool isReadyLength(qint64 length) { return length >= kMinimumLength; }

signals:
    void ready();
    // The page stayed too short after every retry.
    void gaveUp();

private:
    void loadStarted();
    void loadFinished(bool ok);

    QWebEnginePage *m_page;
    std::function<void()> m_reload;
    quint64 m_generation = 0;
    int m_retries = 0;
    int m_maximumRetries = kMaximumRetries;
    bool m_started = false;
    bool m_ready = false;
    bool m_awaiting = false;
};
