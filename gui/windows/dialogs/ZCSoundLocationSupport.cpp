/*
 * Remembers sound files through the shared list code, adding what a sound entry means and how one
 * is picked. A choice made in a table cell comes in as an index, and a new sound makes the table
 * lay itself out again.
 */
#include "gui/windows/dialogs/ZCSoundLocationSupport.h"

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/windows/dialogs/ZVPrompter.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>

RB_SHARED_CLASS(ZCSoundLocationSupport);

ZCSoundLocationSupport *ZCSoundLocationSupport::shared() { return sharedInstance<ZCSoundLocationSupport>(); }

QStringList ZCSoundLocationSupport::soundFilters()
{
    return {QStringLiteral("Sounds (*.aiff *.aif *.aifc *.wav)")};
}

QStringList ZCSoundLocationSupport::defaultList() const
{
    // Hidden names are taken into the stored list too; usablePath leaves them out when the list is
    // offered.
    return QDir(ZVStyleExtensions::soundFolder())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString ZCSoundLocationSupport::usablePath(const QString &entry) const
{
    if (entry.isEmpty() || entry.startsWith(QLatin1Char('.')))
        return {};
    // One path component: a file of the Sounds folder.
    const bool bare = !entry.contains(QLatin1Char('/'));
    // "ping.wav" is looked up in the Sounds folder, while "/x/ping.wav" is taken as it stands.
    const QString path = bare ? QDir(ZVStyleExtensions::soundFolder()).filePath(entry) : entry;
    return QFileInfo::exists(path) ? path : QString();
}

std::optional<QString> ZCSoundLocationSupport::choosePlace()
{
    return ZVPrompter::chooseFile(QString(), QString(), soundFilters());
}

QString ZCSoundLocationSupport::itemChangedInButton(QAbstractItemView *table, const QString &previous, int index)
{
    if (index < 0)
        return previous;
    const QStringList places = favoritePlaces();
    // With three sounds, indexes 0 to 2 are entries; anything from 3 on opens the panel.
    if (index < places.size())
        return places.at(index);
    const QString value = startOpenPanel(previous);
    if (table) {
        table->doItemsLayout();
        table->viewport()->update();
    }
    return value;
}
