#pragma once
// The front end's twin of the agent's list of own identities, and the
// identity picker menu of the inspector and the new-connection editor,
// rebuilt each time it is about to show.

#include "core/model/directory/ZVAbstractIdentityController.h"

#include <QPointer>

#include <functional>

#include <QMenu>

class QAction;
class ZVAbstractConnection;

class ZCIdentityController : public ZVAbstractIdentityController
{
    Q_OBJECT
public:
    explicit ZCIdentityController(QObject *parent = nullptr);
    ~ZCIdentityController() override;

    std::optional<QList<ZVAbstractSelfIdentity *>> replacementObjectsForIdentityDictionaries(
        const QVariantList &dictionaries) override;

    // Made empty with the controller; rebuilt on every aboutToShow.
    QMenu *identityPicker() const { return m_identityPicker; }
    void setIdentityPicker(QMenu *menu);

    // The identities in list order (the one the selected connection uses next,
    // else now, is checked), or the default-identity item when there are
    // none; then a separator and "Edit...".
    void rebuildMenu();
    // "user" without candidates, else "user (nick1, nick2)".
    static QString menuItemTitleForIdentity(const ZVAbstractSelfIdentity *identity);

    // The menu's actions (the identity is the item's data).
    void pickIdentity(QAction *item);
    void pickDefaultIdentity(QAction *item);
    void editIdentities(QObject *sender);

    // The connection of the selected chat (none while nothing is selected);
    // the selection hub installs its answer.
    using SelectionSource = std::function<ZVAbstractConnection *()>;
    static void setSelectionSource(SelectionSource source);

private:
    QPointer<QMenu> m_identityPicker;
};
