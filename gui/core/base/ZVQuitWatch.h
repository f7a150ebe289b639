#pragma once
// Work that must see the windows as the user left them when the program
// quits (which windows were open, to open them again at the next launch).
// A quit asked of the application closes every window first and only then
// says it is about to quit: at aboutToQuit every window reads as closed.
// The work runs when the quit is asked, before the windows close; where the
// event loop ends without that request (exit()), it runs at aboutToQuit.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class ZVQuitWatch : public QObject
{
    Q_OBJECT
public:
    // Runs `work` at the quit while `context` lives.
    static void whenQuitting(QObject *context, std::function<void()> work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ZVQuitWatch(QObject *application);
    static ZVQuitWatch *forApplication();
    void runAll();

    struct Entry
    {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    std::vector<Entry> m_entries;
    bool m_ranAtRequest = false;
    bool m_ended = false;
};
