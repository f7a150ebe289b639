#pragma once
// The front end's twin of a connection's console: menus, the inspector and
// deletion act on its connection, and typed text is a command.

#include "gui/core/counterparts/ZVChannelUI.h"

class ZVConsoleUI : public ZVChannelUI
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVConsoleUI() = default;

    // The typed text as a command (first word upper-cased, "/" dropped).
    QString rawMessageWithContent(const QString &text) const override;
    // The server's address.
    QString displayName() const override;
    QObject *mainTarget() override;
    QString mainName() const override;
    QString mainModes() const override;
    std::unique_ptr<QMenu> contextualMenu() override;
};
