/*
 * Builds the context menu of a private chat and switches its direct chat on or off. The entries
 * hold guarded pointers to the person or the query, since either may go while the menu is open,
 * and their handlers test the pointer before acting. The two toggles carry their direction in
 * their title: the rule controller supplies it, and a click hands the same text back to the
 * person.
 */
#include "gui/core/counterparts/ZVQueryUI.h"

#include "gui/core/controllers/ZCRuleController.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QMenu>
#include <QPointer>

namespace {

// An item that calls `action` on the person while it lives.
QAction *personItem(QMenu *menu, const QString &title, ZVPersonUI *person, void (ZVPersonUI::*action)())
{
    QAction *item = menu->addAction(title);
    QPointer<ZVPersonUI> target(person);
    // The menu is the context object, so the connection ends with it; the guarded pointer covers a
    // person deleted first.
    QObject::connect(item, &QAction::triggered, menu, [target, action] {
        if (target)
            (target.data()->*action)();
    });
    return item;
}

// A toggle whose direction follows the item's title.
QAction *toggleItem(QMenu *menu, const QString &title, ZVPersonUI *person, const QString &enabledTitle,
                    void (ZVPersonUI::*action)(const QString &))
{
    QAction *item = menu->addAction(title);
    // Grey under its default title until there is both a person and a title from the rules.
    item->setEnabled(false);
    if (person && !enabledTitle.isEmpty()) {
        item->setText(enabledTitle);
        item->setEnabled(true);
    }
    QPointer<ZVPersonUI> target(person);
    QAction *self = item;
    // The text is read at the click, so the action gets the title the user saw.
    QObject::connect(item, &QAction::triggered, menu, [target, action, self] {
        if (target)
            (target.data()->*action)(self->text());
    });
    return item;
}

} // namespace

void ZVQueryUI::toggleDCCChat()
{
    if (!isQuery())
        return;
    if (isDirect())
        forwardToTwin("endDCCChat");
    else
        forwardToTwin("startDCCChat");
}

std::unique_ptr<QMenu> ZVQueryUI::contextualMenu()
{
    auto menu = std::make_unique<QMenu>();
    // Null when the name leads to no ZVPersonUI; the menu is built all the same.
    auto *person = qobject_cast<ZVPersonUI *>(personWithName(name()));

    personItem(menu.get(), QStringLiteral("Get Info (Whois)"), person, &ZVPersonUI::whois);
    menu->addSeparator();
    QString friendTitle, filterTitle;
    if (person) {
        friendTitle = ZCRuleController::friendMenuItemTitleForPerson(person);
        if (ZCRuleController *rules = ZCRuleController::shared())
            filterTitle = rules->filterMenuItemTitleForPerson(person);
    }
    toggleItem(menu.get(), QStringLiteral("Add to Buddies"), person, friendTitle, &ZVPersonUI::friendAction);
    toggleItem(menu.get(), QStringLiteral("Ignore"), person, filterTitle, &ZVPersonUI::filterAction);
    menu->addSeparator();
    personItem(menu.get(), QStringLiteral("Send File (DCC Send)..."), person, &ZVPersonUI::sendFile);
    QAction *direct = menu->addAction(QStringLiteral("Direct Chat (DCC Chat)..."));
    QPointer<ZVQueryUI> self(this);
    connect(direct, &QAction::triggered, menu.get(), [self] {
        if (self)
            self->toggleDCCChat();
    });
    menu->addSeparator();
    QMenu *operatorMenu = menu->addMenu(QStringLiteral("IRC Operator"));
    QAction *kill = personItem(operatorMenu, QStringLiteral("Kill"), person, &ZVPersonUI::kill);
    kill->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_K));
    return menu;
}
