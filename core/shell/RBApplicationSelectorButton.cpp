/*
 * Fills a combo box with the applications registered for the program's URL scheme and writes the
 * user's choice back as the new default. The scheme is read once at set-up and reused for both the
 * listing and the change.
 */
#include "core/shell/RBApplicationSelectorButton.h"

#include "core/shell/RBDesktopEntry.h"
#include "core/shell/RBURLSchemeHandlers.h"

#include <QDir>
#include <QIcon>
#include <QLoggingCategory>

RBApplicationSelectorButton::RBApplicationSelectorButton(QWidget *parent) : QComboBox(parent)
{
    awakeFromNib();
}

bool RBApplicationSelectorButton::isDefault(const QString &identifier, const QString &defaultIdentifier)
{
    // Without the first test an empty identifier would match when no default is set.
    return !defaultIdentifier.isEmpty() && identifier.compare(defaultIdentifier, Qt::CaseInsensitive) == 0;
}

void RBApplicationSelectorButton::awakeFromNib()
{
    m_scheme = RBURLSchemeHandlers::URLScheme();
    if (m_scheme.isEmpty()) {
        qWarning().noquote() << "*** No URL scheme found. Canceling initialization.";
        return;
    }
    setIconSize(QSize(16, 16));
    applicationMenu();
    // activated() fires for the user's choice only, so the setCurrentIndex() in applicationMenu()
    // does not write a default. UniqueConnection keeps a repeated awakeFromNib() from connecting
    // twice.
    connect(this, &QComboBox::activated, this, &RBApplicationSelectorButton::itemChanged, Qt::UniqueConnection);
}

void RBApplicationSelectorButton::applicationMenu()
{
    const RBURLSchemeHandlers handlers(m_scheme);
    const QString defaultId = handlers.defaultApplicationIdentifier();
    clear();
    int selected = -1;
    for (const QString &id : handlers.installedApplicationIdentifiers()) {
        const QString path = RBURLSchemeHandlers::pathOfApplicationWithIdentifier(id);
        const auto entry = RBDesktopEntry::readGroup(path, QStringLiteral("Desktop Entry"));
        const QString name = entry ? RBDesktopEntry::unescapeString(entry->value(QStringLiteral("Name"))) : QString();
        // An unreadable entry also ends up with an empty name, so past this point entry can be
        // dereferenced.
        if (name.isEmpty())
            continue;
        const QString iconName = RBDesktopEntry::unescapeString(entry->value(QStringLiteral("Icon")));
        QIcon icon;
        if (!iconName.isEmpty())
            icon = QDir::isAbsolutePath(iconName) ? QIcon(iconName) : QIcon::fromTheme(iconName);
        addItem(icon, name, path);
        const bool isTheDefault = isDefault(id, defaultId);
        setItemData(count() - 1, isTheDefault ? 1 : 0, TagRole);
        if (isTheDefault && selected < 0)
            selected = count() - 1;
    }
    // Needed even for -1: a combo box selects its first added item by itself, which would show a
    // default where none is set.
    setCurrentIndex(selected);
}

void RBApplicationSelectorButton::itemChanged(int index)
{
    const QString id = RBURLSchemeHandlers::identifierForPath(itemData(index, PathRole).toString());
    if (!id.isEmpty())
        RBURLSchemeHandlers(m_scheme).setDefaultApplicationWithIdentifier(id);
}
