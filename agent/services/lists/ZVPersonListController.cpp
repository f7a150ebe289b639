/*
 * Keeps a list of pseudo persons in step with its file and with who is online. load() adds the
 * stored entries through addPseudoPerson(); the resulting change notices reach
 * didChangeValuesAtIndexes(), which links new entries to online persons, has the deadline watch
 * them and arms a save. The deadline, or the application's quit, runs save(), which writes the
 * whole list again. load() and save() share m_writeBlocked, so an unreadable file that is still in
 * place is not overwritten.
 */
#include "agent/services/lists/ZVPersonListController.h"

#include "agent/services/lists/ZSRuleController.h"
#include "agent/services/lists/ZVStoredList.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/observing/RBChange.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaProperty>

Q_LOGGING_CATEGORY(lcPersonList, "zerovan.personlist")

namespace {

ZVAbstractNetwork *networkWithIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    return qobject_cast<ZVAbstractNetwork *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
}

QString networkIdentifier(const ZVAbstractNetwork *network) { return network ? network->networkUUID() : QString(); }

} // namespace

ZVPersonListController::ZVPersonListController(const QString &staticUUID, QObject *parent)
    : ZVAbstractPersonListController(staticUUID, parent), m_deadline([this] {
          // True even when the save failed: save() has already told the deadline through
          // noteWrite(), which arms the one-second retry. False would restart that timer with the
          // 100 ms wait meant for a busy file.
          save();
          return true;
      })
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            m_deadline.cancel();
            save();
        });
}

ZVPersonListController::~ZVPersonListController() = default;

QString ZVPersonListController::filePath() const
{
    const QString name = persistentFileName();
    return name.isEmpty() ? QString() : ZVStyleExtensions::resourcePath(name);
}

void ZVPersonListController::load()
{
    const QString path = filePath();
    if (path.isEmpty())
        return;
    const ZVStoredList::ReadResult result = ZVStoredList::read(path, persistentFileName(), rootCheck());
    if (result.status == ZVStoredList::ReadStatus::Corrupt) {
        // A file still in place could not be moved aside, so saving over it is barred. If it was
        // moved, the name is free and the list may be written there.
        m_writeBlocked = QFileInfo::exists(path);
        return;
    }
    if (result.status != ZVStoredList::ReadStatus::Read)
        return;
    // The entries added here come from the file itself, so their change notices must not arm a
    // save. They are still watched and linked.
    m_loading = true;
    for (ZVAbstractPseudoPerson *entry : ZVStoredList::objectsOfClass<ZVAbstractPseudoPerson>(result.root))
        addPseudoPerson(entry);
    m_loading = false;
}

ZVStoredList::RootCheck ZVPersonListController::rootCheck() const
{
    return ZVStoredList::holdsOnly<ZVAbstractPseudoPerson>();
}

bool ZVPersonListController::save()
{
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    // The block holds only while the unreadable file is there; once it is gone, the next save goes
    // through. This return skips noteWrite(), so no retry is armed and the list waits for its next
    // change or the quit.
    if (m_writeBlocked && QFileInfo::exists(path)) {
        ZVStoredList::report(QStringLiteral("List not saved: the unreadable file %1 could not be moved aside").arg(path));
        return false;
    }
    m_writeBlocked = false;
    QString error;
    const bool written = ZVStoredList::write(path, ZVStoredList::rootList(pseudoPersons()), &error);
    // Successes are noted too: they end the failing state, so that a later failure is logged
    // again.
    if (m_deadline.noteWrite(written))
        qCWarning(lcPersonList).noquote() << "Could not save list." << error;
    return written;
}

ZVAbstractRuleController *ZVPersonListController::ruleController() const { return ZSRuleController::shared(); }

void ZVPersonListController::addPseudoPerson(ZVAbstractPseudoPerson *entry)
{
    if (!entry)
        return;
    // With "Bob" listed, "bob" on the same network is dropped silently, while "bob" on another
    // network is added. A refused entry is neither kept nor deleted here.
    for (ZVAbstractPseudoPerson *listed : pseudoPersons()) {
        if (listed == entry
            || (listed->networkUUID() == entry->networkUUID()
                && listed->content().compare(entry->content(), Qt::CaseInsensitive) == 0))
            return;
    }
    ZVAbstractPersonListController::addPseudoPerson(entry);
}

void ZVPersonListController::addPerson(ZVAbstractPerson *) { qCWarning(lcPersonList) << "Abstract method (addPerson:)"; }

void ZVPersonListController::removePerson(ZVAbstractPerson *)
{
    qCWarning(lcPersonList) << "Abstract method (removePerson:)";
}

QList<ZVAbstractPseudoPerson *> ZVPersonListController::entriesOnNetwork(const ZVAbstractNetwork *network) const
{
    QList<ZVAbstractPseudoPerson *> out;
    // A null network, or one without an identifier, matches nothing, not even entries whose own
    // network identifier is empty.
    const QString identifier = networkIdentifier(network);
    for (ZVAbstractPseudoPerson *entry : pseudoPersons())
        if (!identifier.isEmpty() && entry->networkUUID() == identifier)
            out.append(entry);
    return out;
}

void ZVPersonListController::processPersonDidAppear(ZVAbstractPerson *person)
{
    if (!person)
        return;
    const QString nickname = person->nickname();
    for (ZVAbstractPseudoPerson *entry : entriesOnNetwork(person->network()))
        if (entry->content().compare(nickname, Qt::CaseInsensitive) == 0)
            entry->assignRealPersonFromPerson(person);
}

void ZVPersonListController::processPersonDidDisappear(ZVAbstractPerson *person)
{
    if (!person)
        return;
    const QString nickname = person->nickname();
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // Somebody else with the same nickname may still be online, and then the links stay. Without
    // an agent this cannot be asked, and the unlinking goes ahead.
    if (agent && !agent->onlinePersonsOnNetwork(person->network(), nickname).isEmpty())
        return;
    for (ZVAbstractPseudoPerson *entry : entriesOnNetwork(person->network())) {
        ZVAbstractPerson *linked = entry->realPerson();
        if (linked && linked->nickname().compare(nickname, Qt::CaseInsensitive) == 0)
            entry->unassignRealPerson();
    }
}

void ZVPersonListController::linkNewEntries(const QList<ZVAbstractPseudoPerson *> &entries)
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    for (ZVAbstractPseudoPerson *entry : entries) {
        if (!entry)
            continue;
        // An edit of an entry (its content, its flags) is a change of the list too.
        m_deadline.watch(entry, {}, {QStringLiteral("realPerson")});
        if (!agent || entry->content().isEmpty())
            continue;
        // Null when the entry's identifier is empty or unknown to the directory. The persons found
        // go through processPersonDidAppear(), which looks at each person's own network and so may
        // also link older entries of that name.
        ZVAbstractNetwork *network = networkWithIdentifier(entry->networkUUID());
        for (ZVAbstractPerson *person : agent->onlinePersonsOnNetwork(network, entry->content()))
            processPersonDidAppear(person);
    }
}

void ZVPersonListController::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    ZVAbstractPersonListController::didChangeValuesAtIndexes(kind, indexes, key);
    if (key != QLatin1String("pseudoPersons"))
        return;
    if (kind == RBChangeInsertion || kind == RBChangeReplacement) {
        QList<ZVAbstractPseudoPerson *> added;
        // Indexes past the end of the list are skipped, so a notice that no longer fits the list
        // cannot read outside it.
        for (quint64 index : indexes.indexes())
            if (index < quint64(pseudoPersons().size()))
                added.append(pseudoPersons().at(qsizetype(index)));
        linkNewEntries(added);
    }
    // Removals link nothing but still change what must be stored, so they arm the save as well.
    if (!m_loading)
        scheduleSave();
}

