/*
 * Keeps a list of remembered places in the user defaults and offers it as a pop-up button. Stored
 * entries pass through usablePath to become the places offered, these become a temporary menu, and
 * the menu is copied into the QComboBox. A choice of the last item runs the panel, stores the new
 * place and rebuilds the button; other choices are read back by position, so the menu and the list
 * must keep the same order. The subclass decides the key, the defaults, what is usable and how a
 * place is picked.
 */
#include "gui/windows/dialogs/ZCSaveLocationSupport.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/windows/dialogs/ZVPrompter.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace ZCPopUpMenus {

QString actionText(const QString &title)
{
    QString text = title;
    // A menu takes a single "&" as a mnemonic mark: "Q&A" has to be given as "Q&&A" to show as
    // "Q&A".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void assign(QComboBox *button, const QMenu *menu)
{
    if (!button || !menu)
        return;
    // Clearing and refilling a combo box changes its current index; unblocked, listeners would
    // take that for a choice by the user.
    const QSignalBlocker quiet(button);
    button->clear();
    int selected = -1;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            // A separator takes up an index of its own in the combo box, which the callers' index
            // arithmetic counts on.
            button->insertSeparator(button->count());
            continue;
        }
        QString title = action->text();
        // Undoes actionText, because a combo box shows its item text literally.
        title.replace(QStringLiteral("&&"), QStringLiteral("&"));
        button->addItem(action->icon(), title, action->data());
        // The first tagged item wins. Items without data read as 0 and so never match SelectedTag.
        if (selected < 0 && action->data().toInt() == SelectedTag)
            selected = button->count() - 1;
    }
    // Needed even for -1: a combo box selects its first item by itself when filled from empty, and
    // this clears that.
    button->setCurrentIndex(selected);
}

} // namespace ZCPopUpMenus

QStringList ZCLocationSupport::storedList()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const QVariant stored = defaults->value(listKey());
    // Tests for a stored value, not for entries: a list stored empty stays empty and does not
    // bring the defaults back.
    if (stored.isValid())
        return stored.toStringList();
    const QStringList list = defaultList();
    defaults->setValue(listKey(), list);
    return list;
}

QStringList ZCLocationSupport::favoritePlaces()
{
    // A place stored twice (an older list) is offered once.
    QStringList usable;
    for (const QString &entry : storedList()) {
        const QString path = usablePath(entry);
        if (!path.isEmpty() && !containsPlace(usable, path))
            usable << path;
    }
    return usable;
}

bool ZCLocationSupport::containsPlace(const QStringList &places, const QString &path)
{
    // Cleaning makes "/a/b/" and "/a/./b" equal to "/a/b"; it works on the text alone and does not
    // resolve links.
    const QString clean = QDir::cleanPath(path);
    return std::any_of(places.cbegin(), places.cend(),
                       [&clean](const QString &place) { return QDir::cleanPath(place) == clean; });
}

void ZCLocationSupport::addFavoritePlace(const QString &path)
{
    // The list is read after the place may have come into being (a folder
    // made just before): a stored entry that was not usable a moment ago is
    // then, and the place is not added a second time.
    QStringList places = favoritePlaces();
    if (!containsPlace(places, path))
        places << path;
    // Writes the list even when the place was already in it, which also drops entries that are no
    // longer usable.
    RBUserDefaults::standardUserDefaults()->setValue(listKey(), places);
}

QMenu *ZCLocationSupport::saveLocationsMenuWithSelection(const QString &selection, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QFileIconProvider icons;
    for (const QString &path : favoritePlaces()) {
        const QFileInfo info(path);
        const QIcon icon = icons.icon(info);
        QAction *item = menu->addAction(QIcon(icon.pixmap(16, 16)), ZCPopUpMenus::actionText(info.fileName()));
        item->setData(path == selection ? ZCPopUpMenus::SelectedTag : 0);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Other..."))->setData(0);
    return menu;
}

void ZCLocationSupport::assignMenuToButton(QComboBox *button, const QString &selection)
{
    if (!button)
        return;
    // The menu has no parent, so the pointer frees it once its texts, icons and tags have been
    // copied.
    const std::unique_ptr<QMenu> menu(saveLocationsMenuWithSelection(selection));
    ZCPopUpMenus::assign(button, menu.get());
}

QString ZCLocationSupport::startOpenPanel(const QString &previous)
{
    const std::optional<QString> chosen = choosePlace();
    if (!chosen)
        return previous;
    addFavoritePlace(*chosen);
    return *chosen;
}

// --- folders ---------------------------------------------------------------------------

RB_SHARED_CLASS(ZCSaveLocationSupport);

ZCSaveLocationSupport *ZCSaveLocationSupport::shared() { return sharedInstance<ZCSaveLocationSupport>(); }

QStringList ZCSaveLocationSupport::defaultList() const
{
    const QString home = QDir::homePath();
    // The fallback is a name under the home folder, used when the platform reports no such
    // location: an empty Desktop location gives "Desktop" below home.
    auto folder = [&home](QStandardPaths::StandardLocation location, const char *fallback) {
        const QString path = QStandardPaths::writableLocation(location);
        return path.isEmpty() ? QDir(home).filePath(QLatin1String(fallback)) : path;
    };
    return {home, folder(QStandardPaths::DesktopLocation, "Desktop"),
            folder(QStandardPaths::DownloadLocation, "Downloads"),
            folder(QStandardPaths::DocumentsLocation, "Documents"), ZCController::applicationSupportFolder()};
}

QString ZCSaveLocationSupport::usablePath(const QString &entry) const
{
    return !entry.isEmpty() && QFileInfo(entry).isDir() ? entry : QString();
}

std::optional<QString> ZCSaveLocationSupport::choosePlace()
{
    return ZVPrompter::chooseFolder(QString(), QDir::homePath());
}

QString ZCSaveLocationSupport::itemChangedInButton(QComboBox *button, const QString &previous)
{
    if (!button)
        return previous;
    const int index = button->currentIndex();
    // With five places the indexes are 0 to 4, the separator is 5 and "Other..." is 6, the last.
    if (index == button->count() - 1) {
        const QString value = startOpenPanel(previous);
        // Moves the button off "Other..."; after a cancelled panel, `value` is `previous`, so the
        // former choice is looked for again.
        assignMenuToButton(button, value);
        return value;
    }
    const QStringList places = favoritePlaces();
    // No selection (-1) and the separator, whose index equals places.size(), both fall back to
    // `previous`.
    return index >= 0 && index < places.size() ? places.at(index) : previous;
}
