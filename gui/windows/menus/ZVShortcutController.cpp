/*
 * Loads, owns, saves and performs the user's shortcuts. The constructor decodes the stored archive
 * through load() and ties save() to the application's quit signal. Changes to the list go through
 * setShortcuts(), insertShortcut() and removeShortcut(), which finish in listChanged(); that emits
 * the signal and clears m_keepStored, the flag that makes save() refuse to replace a value load()
 * could neither read nor copy. A fired shortcut arrives in performShortcut(), which finds the
 * selected chat and connection and sends one line.
 */
#include "gui/windows/menus/ZVShortcutController.h"

#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/windows/menus/ZVShortcut.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcShortcuts, "zerovan.gui.shortcuts")

namespace {

const QString kShortcuts = QStringLiteral("shortcuts");

// The credential store, reached only when a line carries a secret (so a list
// without one never starts a store).
class LazySecretSink final : public RBSecretSink
{
public:
    void storeSecret(const QString &owner, const QString &key, const QString &value) override
    {
        RBCredentialStore::shared()->storeSecret(owner, key, value);
    }
    std::optional<QString> secret(const QString &owner, const QString &key) const override
    {
        return RBCredentialStore::shared()->secret(owner, key);
    }
};

// Has no state of its own, so one object serves both load() and save(), and constructing it at
// program start does not touch the credential store.
LazySecretSink theSink;

// The first free name of "shortcuts-unreadable.plist", "...-2.plist", ...:
// an earlier copy is never written over.
QString freeAsidePath()
{
    const QString first = ZVShortcutController::unreadablePath();
    if (!QFileInfo::exists(first))
        return first;
    // Cuts the six characters of ".plist" so the number goes before the extension: with the first
    // name taken, the next one tried is "shortcuts-unreadable-2.plist".
    const QString stem = first.chopped(int(qstrlen(".plist")));
    for (int n = 2;; ++n) {
        const QString next = QStringLiteral("%1-%2.plist").arg(stem).arg(n);
        if (!QFileInfo::exists(next))
            return next;
    }
}

} // namespace

ZVShortcutController::ZVShortcutController() : ZVShortcutController(RBUserDefaults::standardUserDefaults()) {}

ZVShortcutController::ZVShortcutController(RBUserDefaults *defaults)
    : RBNibLoadedSharedObject(staticMetaObject), m_defaults(defaults)
{
    load();
    // Without an application object there is no save at quit, and the list reaches the settings
    // only when save() is called directly.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ZVShortcutController::save);
}

// The list is emptied before the deletes, so the destroyed handler set up in adopt() finds nothing
// to remove and emits no change signal from a controller that is going away.
ZVShortcutController::~ZVShortcutController() { qDeleteAll(std::exchange(m_shortcuts, {})); }

ZVShortcutController *ZVShortcutController::shared() { return sharedInstance<ZVShortcutController>(); }

QString ZVShortcutController::blankShortcutExplanation()
{
    return QStringLiteral("This shortcut is blank. Please set it in the Shortcuts preference pane.");
}

QString ZVShortcutController::unreadablePath()
{
    return ZVStyleExtensions::resourcePath(QStringLiteral("shortcuts-unreadable.plist"));
}

void ZVShortcutController::load()
{
    const QVariant stored = m_defaults->value(kShortcuts);
    // Nothing was ever stored: the list stays empty, and this is not reported as an error.
    if (!stored.isValid())
        return;
    QString why;
    if (stored.typeId() == QMetaType::QByteArray) {
        RBKeyedUnarchiver unarchiver(&theSink);
        if (unarchiver.decodeData(stored.toByteArray())) {
            // Decoding registered each shortcut's combination.
            const QList<ZVShortcut *> loaded = unarchiver.rootObjectsOfClass<ZVShortcut>();
            // The unarchiver may have made objects other than the shortcuts at the root of the
            // archive. Nothing takes those over, so they are deleted here, before the root
            // shortcuts get their owner in setShortcuts().
            for (RBCoding *made : unarchiver.decodedObjects()) {
                auto *shortcut = dynamic_cast<ZVShortcut *>(made);
                if (!shortcut || !loaded.contains(shortcut))
                    delete made;
            }
            setShortcuts(loaded);
            return;
        }
        why = unarchiver.error();
    } else {
        why = QStringLiteral("the setting holds no archive");
    }

    // Unreadable: copied aside, then taken out of the settings; kept there,
    // untouched, when the copy cannot be written.
    QByteArray bytes = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : RBPlist::writeBinary(stored);
    const QString aside = freeAsidePath();
    QString error;
    // The copy must be on disk before the setting is removed; in the other order a failed write
    // would lose the user's only copy. Empty bytes count as a failure too, since there would be
    // nothing to restore from.
    if (!bytes.isEmpty() && RBAtomicFile::write(aside, bytes, &error)) {
        m_defaults->removeValue(kShortcuts);
        m_defaults->synchronize();
        qCWarning(lcShortcuts).noquote()
            << QStringLiteral("The stored shortcuts could not be read (%1); they were kept as %2 and the list starts empty.")
                   .arg(why, aside);
    } else {
        // From here save() returns false, also at quit, until listChanged() clears the flag.
        // Otherwise the empty list in memory would replace the stored value.
        m_keepStored = true;
        qCWarning(lcShortcuts).noquote()
            << QStringLiteral("The stored shortcuts could not be read (%1) nor copied aside (%2); they are not written over.")
                   .arg(why, error.isEmpty() ? QStringLiteral("nothing to copy") : error);
    }
}

void ZVShortcutController::adopt(ZVShortcut *shortcut)
{
    shortcut->setParent(this);
    // By the time destroyed is emitted the ZVShortcut part no longer exists, so the pointer may be
    // compared with the list's entries but not used to reach the shortcut.
    connect(shortcut, &QObject::destroyed, this, [this](QObject *gone) {
        // A shortcut deleted behind the list's back leaves it.
        if (m_shortcuts.removeAll(static_cast<ZVShortcut *>(gone)) > 0)
            listChanged();
    });
}

void ZVShortcutController::listChanged()
{
    m_keepStored = false;
    emit shortcutsChanged();
}

void ZVShortcutController::setShortcuts(const QList<ZVShortcut *> &shortcuts)
{
    // The new list is built from empty, which lets the loop skip nulls and repeats: with A, B held
    // and B, C, B given, the result is B, C and A is deleted.
    const QList<ZVShortcut *> old = std::exchange(m_shortcuts, {});
    for (ZVShortcut *shortcut : shortcuts) {
        if (!shortcut || m_shortcuts.contains(shortcut))
            continue;
        adopt(shortcut);
        m_shortcuts.append(shortcut);
    }
    // Deleted only once the new list is complete, so that shortcuts present in both lists survive.
    // The dropped ones are no longer in m_shortcuts, so their destroyed handlers stay silent and
    // listeners get one signal for the whole change.
    for (ZVShortcut *shortcut : old)
        if (!m_shortcuts.contains(shortcut))
            delete shortcut;
    listChanged();
}

void ZVShortcutController::insertShortcut(ZVShortcut *shortcut, int index)
{
    if (!shortcut || m_shortcuts.contains(shortcut))
        return;
    adopt(shortcut);
    // An index outside the list means the end: with three shortcuts, both -1 and 5 become 3, while
    // 3 itself is already valid as the place after the last.
    if (index < 0 || index > m_shortcuts.size())
        index = int(m_shortcuts.size());
    m_shortcuts.insert(index, shortcut);
    listChanged();
}

void ZVShortcutController::removeShortcut(ZVShortcut *shortcut)
{
    // Taken out of the list before the delete, so the destroyed handler does not announce the
    // change a second time. A pointer that is not in the list is compared and never dereferenced.
    if (!m_shortcuts.removeOne(shortcut))
        return;
    // Its line, when kept as a secret, goes with it.
    if (shortcut->keepsLineSecret())
        RBCredentialStore::shared()->removeSecret(shortcut->uniqueIdentifier(),
                                                  QString::fromLatin1(ZVShortcut::FullCommandKey));
    delete shortcut;
    listChanged();
}

bool ZVShortcutController::save()
{
    if (m_keepStored) {
        qCWarning(lcShortcuts) << "The unreadable stored shortcuts are left as they are";
        return false;
    }
    QVariantList root;
    for (ZVShortcut *shortcut : std::as_const(m_shortcuts))
        root.append(QVariant::fromValue<RBCoding *>(shortcut));
    QString error;
    const QByteArray data = RBKeyedArchiver::archivedData(root, &theSink, &error);
    // An empty result is how a failed encoding shows. Returning before setValue() leaves the
    // previously stored list in place.
    if (data.isEmpty()) {
        qCWarning(lcShortcuts).noquote() << "Shortcuts not saved:" << error;
        return false;
    }
    m_defaults->setValue(kShortcuts, data);
    if (!m_defaults->synchronize()) {
        qCWarning(lcShortcuts) << "Shortcuts not written to disk";
        return false;
    }
    return true;
}

void ZVShortcutController::performShortcut(ZVShortcut *shortcut)
{
    if (!shortcut)
        return;
    ZVChannelUI *chat = ZCController::shared()->selectedChannel();
    const QString command = shortcut->fullCommand();
    // Tested before the connection is looked up, so the explanation appears even when no
    // connection is selected. Just the empty line and a single space count as blank; two spaces go
    // on to be sent.
    if (command.isEmpty() || command == QLatin1String(" ")) {
        if (chat)
            chat->echo(blankShortcutExplanation());
        return;
    }
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    ZVConnectionUI *connection = connections ? connections->selectedConnection() : nullptr;
    if (!chat || !connection)
        return;
    // Sent as one line: no splitting, no history, no "//" escape.
    const QString line = IRCStringExtensions::isCommand(command) ? IRCStringExtensions::formattedCommand(command)
                                                                 : chat->rawMessageWithContent(command);
    if (line.isEmpty())
        return;
    connection->processOutgoingLine(line);
}

void ZVShortcutController::editShortcuts()
{
    ZVPreferencesController::shared()->selectPaneWithIdentifier(QStringLiteral("Aliases & Shortcuts"));
}
