#pragma once
// The status messages the status pop-ups offer (`statusMessages`; by default
// "Be back later", "Leaving..." and "Bye!", written on first use), and their
// menu: one item per message, a separator and "New Status...", which asks
// for a new message in the status editor.

#include "core/utilities/observing/RBSharedObject.h"

#include <QStringList>

class QComboBox;
class QMenu;
class QWidget;

class ZCStatusSupport : public RBSharedObject
{
    Q_OBJECT
public:
    ZCStatusSupport() = default;
    static ZCStatusSupport *shared();

    static inline const QString ListKey = QStringLiteral("statusMessages");

    QStringList statusMessages();
    void addStatusMessage(const QString &message);
    // The caller owns the menu.
    QMenu *statusMessagesMenuWithSelection(const QString &selection, QWidget *parent = nullptr);
    void assignMenuToButton(QComboBox *button, const QString &selection);
    // Runs the status editor (through the prompter): accepted, the typed
    // message is added and returned; otherwise `previous`.
    QString startStatusModal(const QString &previous);
    // After a choice in `button`: "New Status..." asks for a message (the
    // menu is rebuilt with the answer selected); any other item gives its
    // message.
    QString itemChangedInButton(QComboBox *button, const QString &previous);
};
