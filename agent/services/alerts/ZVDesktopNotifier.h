#pragma once
// Where the agent's desktop notifications go: a titled notice with a text,
// and the identifier of the chat it concerns (empty for none), which a click
// on the notice brings forward in the front end.

#include <QString>

class ZVDesktopNotifier
{
public:
    virtual ~ZVDesktopNotifier() = default;
    virtual void post(const QString &title, const QString &text, const QString &chatUUID) = 0;
};
