/*
 * Finds native plug-in libraries in the user's Plug-ins folder, vets them, creates an object from
 * each accepted one and routes typed commands and chat events to those objects. loadPreferences
 * triggers the first load; loadPlugins empties the tables, lets loadBundle check and instantiate
 * the entries in name order, then builds the index from lower-cased command word to instances that
 * respondsToString and processString use. m_loaded owns the objects, while m_plugins and
 * m_mnemonics hold bare pointers to them and must be emptied whenever it is. The library loaders
 * sit apart in m_loaders and outlast a reload.
 */
#include "agent/services/control/ZVPluginController.h"

#include "agent/services/process/ZVAgentGlobals.h"
#include "core/link/SDConnectionRemoteProxy.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVPluginProtocol.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/text/IRCStringExtensions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPluginLoader>

#include <exception>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPlugins, "zerovan.agent.plugins")

RB_SHARED_CLASS(ZVPluginController);

namespace {

const QString kExtension = QStringLiteral(".zvr2Plugin");

using Event = void (ZVPluginProtocol::*)(QVariantMap &);

// Maps a selector string to a member function. The entries share one signature, which lets
// notifyPluginsWithSelector call them through a single pointer type. A key must match exactly,
// with its case and trailing colon: "incomingJoin:" is found, "incomingJoin" is not. A new event
// operation needs an entry here, or its selector is ignored without a message.
const QHash<QString, Event> &events()
{
    // Built on the first call and returned by reference, so the iterators the caller compares
    // belong to the same table.
    static const QHash<QString, Event> table = {
        {QStringLiteral("incomingNick:"), &ZVPluginProtocol::incomingNick},
        {QStringLiteral("incomingJoin:"), &ZVPluginProtocol::incomingJoin},
        {QStringLiteral("incomingKick:"), &ZVPluginProtocol::incomingKick},
        {QStringLiteral("incomingNotice:"), &ZVPluginProtocol::incomingNotice},
        {QStringLiteral("incomingPart:"), &ZVPluginProtocol::incomingPart},
        {QStringLiteral("incomingQuit:"), &ZVPluginProtocol::incomingQuit},
        {QStringLiteral("incomingMessage:"), &ZVPluginProtocol::incomingMessage},
        {QStringLiteral("incomingAction:"), &ZVPluginProtocol::incomingAction},
        {QStringLiteral("incomingMode:"), &ZVPluginProtocol::incomingMode},
        {QStringLiteral("outgoingAway:"), &ZVPluginProtocol::outgoingAway},
        {QStringLiteral("outgoingMode:"), &ZVPluginProtocol::outgoingMode},
        {QStringLiteral("outgoingBan:"), &ZVPluginProtocol::outgoingBan},
        {QStringLiteral("outgoingJoin:"), &ZVPluginProtocol::outgoingJoin},
        {QStringLiteral("outgoingKick:"), &ZVPluginProtocol::outgoingKick},
        {QStringLiteral("outgoingMessage:"), &ZVPluginProtocol::outgoingMessage},
        {QStringLiteral("outgoingNotice:"), &ZVPluginProtocol::outgoingNotice},
        {QStringLiteral("outgoingAction:"), &ZVPluginProtocol::outgoingAction},
        {QStringLiteral("outgoingNick:"), &ZVPluginProtocol::outgoingNick},
        {QStringLiteral("outgoingPart:"), &ZVPluginProtocol::outgoingPart},
        {QStringLiteral("outgoingQuit:"), &ZVPluginProtocol::outgoingQuit},
    };
    return table;
}

// Gives the hash for the log lines of loadPlugins. It has no say in whether a library is accepted:
// a file that is missing or unreadable yields "-" and the log line is still written.
QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    // addData reads the device piece by piece, so a large library is not held in memory as a
    // whole.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("-");
    return QString::fromLatin1(hash.result().toHex());
}

// Empty when the path (followed) is of the wanted kind, belongs to this user
// and cannot be written by group or others; else why not.
QString ownershipProblem(const QString &path, bool directory)
{
    struct stat st{};
    // stat follows links, so the checks below judge what a link leads to, not the link itself.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("cannot be read");
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return directory ? QStringLiteral("is not a folder") : QStringLiteral("is not a regular file");
    // The effective user id is compared. A file owned by root is therefore refused too, unless the
    // agent itself runs as root.
    if (st.st_uid != ::geteuid())
        return QStringLiteral("is not owned by the user");
    // The order decides the wording: mode 0777 is reported as world-writable although the group
    // bit is set as well, 0775 as group-writable, and 0755 passes.
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("is world-writable");
    if (st.st_mode & S_IWGRP)
        return QStringLiteral("is group-writable");
    return QString();
}

} // namespace

ZVPluginController::ZVPluginController() = default;

ZVPluginController::~ZVPluginController()
{
    // The instances go before the loaders; the libraries stay mapped.
    m_loaded.clear();
}

ZVPluginController *ZVPluginController::shared()
{
    return sharedInstance<ZVPluginController>();
}

// Returns borrowed pointers in load order. They dangle after the next unloadPlugins or
// loadPlugins, so callers must not keep them.
QList<ZVPluginProtocol *> ZVPluginController::pluginInstances() const
{
    QList<ZVPluginProtocol *> out;
    out.reserve(qsizetype(m_loaded.size()));
    for (const Loaded &loaded : m_loaded)
        out.append(loaded.instance.get());
    return out;
}

QVariantMap ZVPluginController::defaults() const
{
    return {{QStringLiteral("pluginsEnabled"), true}};
}

void ZVPluginController::loadPreferences(const QVariantMap &values)
{
    setPluginsEnabled(RBBoolValue(values.value(QStringLiteral("pluginsEnabled"))));
    if (!m_loadedOnce) {
        // Set before the load, so that preferences arriving while plug-ins are being loaded cannot
        // start a second load inside the first.
        m_loadedOnce = true;
        loadPlugins();
    }
}

// The tables with bare pointers are emptied before m_loaded destroys the objects, so no lookup can
// find a plug-in whose destructor is already running.
void ZVPluginController::unloadPlugins()
{
    m_mnemonics.clear();
    m_namesToMnemonics.clear();
    m_bundles.clear();
    m_plugins.clear();
    m_loaded.clear();
}

// The checks on files and metadata come first, because code from the library runs as soon as
// loader->instance() is reached. The returned object belongs to the caller. On null, commands may
// already contain words, so the caller must discard them.
ZVPluginProtocol *ZVPluginController::loadBundle(const QString &bundlePath, const QString &folderRealPath,
                                                 QStringList *commands, QString *reason)
{
    // The library is named after its folder: "Foo.zvr2Plugin" gives the name "Foo" and the library
    // "Foo.zvr2Plugin/Foo.so".
    const QString name = QFileInfo(bundlePath).fileName().chopped(kExtension.size());
    const QString library = bundlePath + QLatin1Char('/') + name + QStringLiteral(".so");
    if (const QString problem = ownershipProblem(bundlePath, true); !problem.isEmpty()) {
        *reason = QStringLiteral("the plug-in folder %1").arg(problem);
        return nullptr;
    }
    // canonicalFilePath resolves links and returns an empty string for a file that does not exist,
    // so a missing library and a dangling link both end here.
    const QString real = QFileInfo(library).canonicalFilePath();
    if (real.isEmpty()) {
        *reason = QStringLiteral("no library %1.so").arg(name);
        return nullptr;
    }
    // The slash is part of the comparison: without it a sibling such as "Plug-ins2/x.so" would
    // count as lying inside "Plug-ins".
    if (!real.startsWith(folderRealPath + QLatin1Char('/'))) {
        *reason = QStringLiteral("the library lies outside the Plug-ins folder (%1)").arg(real);
        return nullptr;
    }
    // The resolved path is checked, the same one that is given to the loader below.
    if (const QString problem = ownershipProblem(real, false); !problem.isEmpty()) {
        *reason = QStringLiteral("the library %1").arg(problem);
        return nullptr;
    }
    // Nothing of a plug-in may come from outside its folder.
    if (const QString why = ZVStyleExtensions::addOnRefusal(bundlePath); !why.isEmpty()) {
        *reason = why;
        return nullptr;
    }

    // A reference into the table, so assigning a new loader also stores it. After a reload the
    // same library finds its existing loader here.
    QPluginLoader *&loader = m_loaders[real];
    if (!loader)
        loader = new QPluginLoader(real, this);
    // Qt reads the metadata without loading the library, so a wrong IID is refused before its code
    // gets to run.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty() || !meta.value(QStringLiteral("MetaData")).isObject()) {
        *reason = QStringLiteral("no plug-in metadata");
        return nullptr;
    }
    if (meta.value(QStringLiteral("IID")).toString() != QLatin1String(ZVPluginProtocol_iid)) {
        *reason = QStringLiteral("wrong IID \"%1\"").arg(meta.value(QStringLiteral("IID")).toString());
        return nullptr;
    }
    // Command words are optional: a missing key yields an empty array, and entries that are not
    // strings or are empty are passed over. A plug-in without words still receives events.
    const QJsonArray words = meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("availableCommands")).toArray();
    for (const QJsonValue &word : words)
        if (word.isString() && !word.toString().isEmpty())
            commands->append(word.toString());

    // Loads the library if needed and returns its root object, which later calls on this loader
    // share. Without a root object the loader's error text explains why; with one of the wrong
    // type there is no such text, hence the two reasons.
    QObject *root = loader->instance();
    auto *factory = qobject_cast<ZVPluginFactory *>(root);
    if (!factory) {
        *reason = root ? QStringLiteral("its root object is not a plug-in factory") : loader->errorString();
        return nullptr;
    }
    // The caller puts the result into a unique_ptr, so the factory must hand out an object that
    // nobody else deletes.
    ZVPluginProtocol *instance = factory->createPlugin();
    if (!instance)
        *reason = QStringLiteral("it made no instance");
    return instance;
}

// A refused plug-in is logged and skipped, whereas an exception ends the whole load; it is logged
// here and does not reach the caller.
void ZVPluginController::loadPlugins()
{
    unloadPlugins();
    try {
        const QString folder = ZVStyleExtensions::pluginFolder();
        // The result is not examined: if the folder could not be created, the check below reports
        // it.
        QDir().mkpath(folder);
        const QString folderReal = QFileInfo(folder).canonicalFilePath();
        if (const QString problem = ownershipProblem(folder, true); !problem.isEmpty() || folderReal.isEmpty()) {
            qCWarning(lcPlugins).noquote() << QStringLiteral("No plug-ins loaded: the folder %1 %2")
                                                  .arg(folder, problem.isEmpty() ? QStringLiteral("cannot be read")
                                                                                 : problem);
            return;
        }
        QDir dir(folder);
        // QDir::System also lists dangling links and special files, so an entry with the right
        // ending but the wrong kind shows up as a logged refusal.
        const QStringList entries =
            dir.entryList({QStringLiteral("*") + kExtension}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name);
        for (const QString &entry : entries) {
            const QString bundlePath = dir.filePath(entry);
            const QString name = entry.chopped(kExtension.size());
            const QString library = bundlePath + QLatin1Char('/') + name + QStringLiteral(".so");
            QStringList commands;
            QString reason;
            ZVPluginProtocol *instance = loadBundle(bundlePath, folderReal, &commands, &reason);
            // Taken before the outcome is examined, so that refusals are logged with a hash too.
            const QString hash = sha256Of(library);
            if (!instance) {
                qCWarning(lcPlugins).noquote()
                    << QStringLiteral("Plug-in %1 (SHA-256 %2) refused: %3").arg(library, hash, reason);
                continue;
            }
            // Ownership is taken before initWithAgent, so an instance that throws there is still
            // deleted.
            std::unique_ptr<ZVPluginProtocol> owned(instance);
            owned->initWithAgent(ZVCoreBridge::agent());
            m_loaded.push_back(Loaded{name, bundlePath, std::move(owned)});
            qCInfo(lcPlugins).noquote() << QStringLiteral("Plug-in %1 (SHA-256 %2) loaded").arg(library, hash);
            m_namesToMnemonics.insert(name, commands);
            m_plugins.insert(name, instance);
            m_bundles.append(bundlePath);
        }
        // Built after the loop from a map sorted by plug-in name, so instances sharing a word are
        // called in name order. If A and B both declare "Info", the entry "info" holds A, then B.
        for (auto it = m_namesToMnemonics.cbegin(); it != m_namesToMnemonics.cend(); ++it) {
            ZVPluginProtocol *instance = m_plugins.value(it.key());
            for (const QString &word : it.value().toStringList())
                m_mnemonics[word.toLower()].append(instance);
        }
        sendAllPluginsToClient();
    } catch (const std::exception &error) {
        qCWarning(lcPlugins).noquote()
            << QStringLiteral("*** An error occured while loading plug-ins: %1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        qCWarning(lcPlugins).noquote() << QStringLiteral("*** An error occured while loading plug-ins: unknown error");
    }
}

void ZVPluginController::sendAllPluginsToClient()
{
    SDConnectionRemoteProxy *client = ZVAgentGlobals::client();
    if (!client)
        return;
    client->call("setAvailablePlugins:", {m_namesToMnemonics});
    QVariantList paths;
    for (const QString &path : std::as_const(m_bundles))
        paths.append(path);
    // The explicit QVariant passes the list as one argument instead of spreading the paths over
    // several.
    client->call("setAvailablePluginPaths:", {QVariant(paths)});
}

bool ZVPluginController::respondsToString(const QString &line) const
{
    return m_pluginsEnabled && m_mnemonics.contains(IRCStringExtensions::mnemonic(line));
}

void ZVPluginController::processString(const QString &line, ZVAbstractConnection *connection)
{
    if (!m_pluginsEnabled)
        return;
    const QList<ZVPluginProtocol *> targets = m_mnemonics.value(IRCStringExtensions::mnemonic(line));
    for (ZVPluginProtocol *plugin : targets) {
        // A typed command must not take the agent down with it.
        try {
            // The try block sits inside the loop, so an exception from one plug-in does not keep
            // the next one from getting the line.
            plugin->handleCommand(line, connection);
        } catch (const std::exception &error) {
            qCWarning(lcPlugins).noquote()
                << QStringLiteral("A plug-in failed to handle a command: %1").arg(QString::fromUtf8(error.what()));
        } catch (...) {
            qCWarning(lcPlugins).noquote() << "A plug-in failed to handle a command";
        }
    }
}

// The same info map goes to each plug-in in turn, so a change made by one is seen by the next and
// finally by the caller. The pluginsEnabled switch is not consulted here.
void ZVPluginController::notifyPluginsWithSelector(const QString &selector, QVariantMap &info)
{
    const auto found = events().constFind(selector);
    if (found == events().constEnd())
        return;
    const Event event = *found;
    for (const Loaded &loaded : m_loaded)
        (loaded.instance.get()->*event)(info);
}
