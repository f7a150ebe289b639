/*
 * Keeps the status messages in the user defaults and offers them in a pop-up button. The stored
 * list becomes a temporary menu that ZCPopUpMenus::assign copies into the button. Choosing the
 * last item runs the status editor, and an accepted text is appended to the list before the button
 * is rebuilt around it.
 */
#include "gui/windows/dialogs/ZCStatusSupport.h"

#include "core/interface/windows/RBAlert.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/windows/dialogs/ZCSaveLocationSupport.h"
#include "gui/windows/dialogs/ZVPrompter.h"
#include "gui/windows/dialogs/ZVStatusEditor.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <memory>

RB_SHARED_CLASS(ZCStatusSupport);

ZCStatusSupport *ZCStatusSupport::shared() { return sharedInstance<ZCStatusSupport>(); }

QStringList ZCStatusSupport::statusMessages()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const QVariant stored = defaults->value(ListKey);
    // Only an absent key brings in the defaults; a list stored empty is returned empty.
    if (stored.isValid())
        return stored.toStringList();
    const QStringList list{QStringLiteral("Be back later"), QStringLiteral("Leaving..."), QStringLiteral("Bye!")};
    defaults->setValue(ListKey, list);
    return list;
}

void ZCStatusSupport::addStatusMessage(const QString &message)
{
    // statusMessages() is called first, so a message added before any other use is stored after
    // the three defaults, not instead of them.
    RBUserDefaults::standardUserDefaults()->setValue(ListKey, statusMessages() << message);
}

QMenu *ZCStatusSupport::statusMessagesMenuWithSelection(const QString &selection, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // A message in use that is not in the list (the agent's own default, one
    // set elsewhere) is still shown as the one chosen, not an empty choice.
    const QStringList messages = statusMessages();
    if (!selection.isEmpty() && !messages.contains(selection))
        menu->addAction(ZCPopUpMenus::actionText(selection))->setData(ZCPopUpMenus::SelectedTag);
    for (const QString &message : messages) {
        QAction *item = menu->addAction(ZCPopUpMenus::actionText(message));
        // Equal messages would all carry the tag; ZCPopUpMenus::assign selects the first of them.
        item->setData(message == selection ? ZCPopUpMenus::SelectedTag : 0);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("New Status..."))->setData(0);
    return menu;
}

void ZCStatusSupport::assignMenuToButton(QComboBox *button, const QString &selection)
{
    if (!button)
        return;
    // Freed on return; the button holds copies of the items, not the menu's actions.
    const std::unique_ptr<QMenu> menu(statusMessagesMenuWithSelection(selection));
    ZCPopUpMenus::assign(button, menu.get());
}

QString ZCStatusSupport::startStatusModal(const QString &previous)
{
    RBTextQuestion question;
    question.text = QStringLiteral("Status message:");
    question.title = QStringLiteral("New Status");
    // The editor lives only inside this function, so its text is returned by value. Any result
    // other than AcceptTag gives nothing, which is kept apart from an accepted text.
    const std::optional<QString> typed = ZVPrompter::askTextInDialog(question, []() -> std::optional<QString> {
        ZVStatusEditor editor;
        if (editor.run() != ZVStatusEditor::AcceptTag)
            return std::nullopt;
        return editor.statusMessage();
    });
    if (!typed)
        return previous;
    // Stored before returning, so the menu the caller rebuilds already finds the message in the
    // list.
    addStatusMessage(*typed);
    return *typed;
}

QString ZCStatusSupport::itemChangedInButton(QComboBox *button, const QString &previous)
{
    if (!button)
        return previous;
    const int index = button->currentIndex();
    // "New Status..." is added last by the menu, after the separator, so it is known by its
    // position and not by its title.
    if (index == button->count() - 1) {
        const QString value = startStatusModal(previous);
        // Without the rebuild the button would go on showing "New Status..."; after a cancel it is
        // rebuilt around `previous`.
        assignMenuToButton(button, value);
        return value;
    }
    const QStringList messages = statusMessages();
    return index >= 0 && index < messages.size() ? messages.at(index) : previous;
}
