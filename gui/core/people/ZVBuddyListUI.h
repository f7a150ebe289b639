#pragma once
// The front end's twin of the agent's buddy list ("BuddyList"): its footer,
// whether a nickname is an online buddy, and the buddy list window with its
// actions on the selected buddy.

#include "gui/core/people/ZVPersonListControllerUI.h"

class QMenu;
class ZVBuddyUI;

class ZVBuddyListUI : public ZVPersonListControllerUI
{
    Q_OBJECT
public:
    static inline const QString StaticUUID = QStringLiteral("BuddyList");

    static ZVBuddyListUI *sharedBuddyList();

    std::optional<QList<ZVAbstractPseudoPerson *>> replacementObjectsForPseudoPersonDictionaries(
        const QVariantList &dictionaries) override;

    // "N Friend(s), M Online".
    void updateFooterString() override;
    // Some buddy's online person has that nickname (ignoring case) on that network.
    bool hasOnlineFriendWithName(const QString &nickname, const ZVAbstractNetwork *network) const;

    QString stateKey() const override { return QStringLiteral("showBuddies"); }

    // --- actions on the selected buddy (nothing without one) ---------------------------------
    // The whois panel shows the buddy's card.
    void getBuddyInfo();
    // A query with the online person (an offline buddy: nothing).
    void queryBuddy();
    void removeBuddy();
    // A mail to the card's address; without a card, the offer to link one.
    void emailBuddy();
    void editBuddyPrivileges() {}
    // The window's action menu (made with the window).
    QMenu *actionMenu() const { return m_actionMenu; }

protected:
    QString windowTitle() const override { return QStringLiteral("Buddy List"); }
    void addControls(QWidget *window, QVBoxLayout *layout) override;
    // "doubleClickGetsInfo": the card, else a query.
    void doubleAction() override;

private:
    ZVBuddyListUI();
    ZVBuddyUI *selectedBuddy() const;

    QMenu *m_actionMenu = nullptr;
};
