/*
 * Decides which object and method an incoming call name runs, and applies the other program's key
 * changes to the mirrored objects. linkDispatch sorts a name into a routed call, which
 * routedDispatch resolves through the shared ZVDirectory, or a method registered for the link
 * object, after refusing change messages that run in the wrong direction. The eight change
 * handlers only pass their arguments on to four apply functions, which share changeTarget to find
 * the object and check the key. A change that cannot be applied ends as a log line, and a
 * std::exception raised on the way does not reach the caller.
 */
#include "core/link/ZVLinkDispatcher.h"

#include "core/link/SDConnectionRemoteProxy.h"
#include "core/link/SDWire.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"

#include <QLoggingCategory>
#include <QSet>

#include <exception>
#include <mutex>

Q_LOGGING_CATEGORY(lcDispatch, "zerovan.link.dispatch")

SD_LINK_METHODS(ZVLinkDispatcher)
{
    // The selector strings are what the other program sends, so they must stay the same on both
    // sides. Their beginnings matter too: linkDispatch and changeMessageSignature recognise change
    // messages by "agentDid" and "client:", and a name that begins otherwise would skip the
    // direction check.
    SD_REGISTER(ZVLinkDispatcher, "agentDidChangeValue:forKey:objectID:", agentDidChangeValue);
    SD_REGISTER(ZVLinkDispatcher, "agentDidInsertValues:atIndexes:forKey:objectID:", agentDidInsertValues);
    SD_REGISTER(ZVLinkDispatcher, "agentDidRemoveValuesAtIndexes:forKey:objectID:", agentDidRemoveValuesAtIndexes);
    SD_REGISTER(ZVLinkDispatcher, "agentDidReplaceValuesAtIndexes:withValues:forKey:objectID:",
                agentDidReplaceValuesAtIndexes);
    SD_REGISTER(ZVLinkDispatcher, "client:didChangeValue:forKey:objectID:", clientDidChangeValueForKeyObjectID);
    SD_REGISTER(ZVLinkDispatcher, "client:didInsertValues:atIndexes:forKey:objectID:",
                clientDidInsertValuesAtIndexesForKeyObjectID);
    SD_REGISTER(ZVLinkDispatcher, "client:didRemoveValuesAtIndexes:forKey:objectID:",
                clientDidRemoveValuesAtIndexesForKeyObjectID);
    SD_REGISTER(ZVLinkDispatcher, "client:didReplaceValuesAtIndexes:withValues:forKey:objectID:",
                clientDidReplaceValuesAtIndexesWithValuesForKeyObjectID);
}

namespace {

// Matches the beginning only, so "agentDidFinishSendingData" counts too: the agent refuses it like
// the four value pushes, while the front end lets it through to the registry.
bool isAgentMessage(QByteArrayView selector) { return selector.startsWith("agentDid"); }
// The colon is part of the test: "clientDidActivate", an ordinary call on the agent's link object,
// must not count as a change message.
bool isClientMessage(QByteArrayView selector) { return selector.startsWith("client:"); }

// Keys arrive from the other program, so the warnings below show them in this form and not raw.
QString printable(const QString &text) { return SDWire::printable(text.toUtf8()); }

// True when the caller should log. The parts are joined with line breaks so that "ab" with "c" and
// "a" with "bc" stay different entries. The first 256 entries are remembered and stay quiet from
// then on; a later new one is not stored and answers true each time.
bool firstIgnoredChange(const QString &className, const QString &key, const char *message)
{
    static std::mutex guard;
    static QSet<QString> seen;
    // Held over both the look-up and the insertion, so that two threads cannot both take the same
    // entry for new.
    const std::lock_guard lock(guard);
    const QString entry = className + QLatin1Char('\n') + key + QLatin1Char('\n') + QLatin1String(message);
    if (seen.contains(entry))
        return false;
    if (seen.size() < 256) // bounded: past that every ignored change is said
        seen.insert(entry);
    return true;
}

} // namespace

ZVLinkDispatcher::ZVLinkDispatcher(QObject *parent) : QObject(parent) { installRoutedSignatureLookup(); }

ZVLinkDispatcher::~ZVLinkDispatcher() = default;

SDDispatch ZVLinkDispatcher::linkDispatch(QByteArrayView selector)
{
    const QByteArray autoprefix = ZVIPCProxy::autoprefix().toLatin1();
    // A name with the prefix is settled here: when routedDispatch finds nothing, the empty answer
    // stands and the link object's own methods are not tried.
    if (selector.startsWith(autoprefix))
        return routedDispatch(selector, ZVIPCProxy::autoprefix());
    // Each program takes only the other program's change messages.
    if (ZVIPCProxy::isAgent() ? isAgentMessage(selector) : isClientMessage(selector))
        return {};
    // Searches by this object, so that methods registered for a derived link class can be found as
    // well. An entry without an invoker has nothing to call and counts as not found.
    const SDMethod *method = SDMethodRegistry::find(this, selector);
    if (!method || !method->invoker)
        return {};
    return {this, method};
}

// Splits the name at "_": with the prefix "toAgent", "toAgent_Room_17_save" gives four parts, and
// object "17" is asked for "save". An underscore inside the identifier or the method name would
// make five parts and resolve to nothing, so neither may contain one. Serves both directions:
// linkDispatch passes the prefix of names received, the signature lookup that of names sent.
SDDispatch ZVLinkDispatcher::routedDispatch(QByteArrayView selector, const QString &prefix)
{
    if (!selector.startsWith(prefix.toLatin1()))
        return {};
    const QList<QByteArray> parts = QByteArray(selector.data(), selector.size()).split('_');
    if (parts.size() != 4)
        return {};
    ZVAbstractIPC *object = ZVDirectory::sharedInstance()->objectWithID(QString::fromLatin1(parts.at(2)));
    if (!object)
        return {};
    const SDMethod *method = SDMethodRegistry::find(object, parts.at(3));
    if (!method || !method->invoker)
        return {};
    return {object, method};
}

// Unlike linkDispatch, this answers for both directions and needs no instance, since it searches
// by class name.
const SDMethod *ZVLinkDispatcher::changeMessageSignature(QByteArrayView selector)
{
    if (!isAgentMessage(selector) && !isClientMessage(selector))
        return nullptr;
    return SDMethodRegistry::find(QByteArrayView(ZVLinkDispatcher::staticMetaObject.className()), selector);
}

void ZVLinkDispatcher::installRoutedSignatureLookup()
{
    // The constructor and ZVLinkProtocols::registerProtocols both come here, in either order; the
    // flag lets just the first call set the lookup.
    static std::once_flag once;
    std::call_once(once, [] {
        SDConnectionRemoteProxy::setRoutedSignatureLookup([](QByteArrayView selector) -> const SDMethod * {
            // Uses prefix() and not autoprefix(), because these names are on their way out. The
            // object is looked up at the time of the call, so a signature is found only while the
            // directory knows the identifier.
            return routedDispatch(selector, ZVIPCProxy::prefix()).method;
        });
    });
}

// --- change messages ------------------------------------------------------------

ZVAbstractIPC *ZVLinkDispatcher::changeTarget(const QString &objectID, const QString &key, const char *message)
{
    // Null tells the apply functions to stop without a warning of their own: an unknown identifier
    // is passed over in silence, and a refused key is reported below.
    ZVAbstractIPC *object = ZVDirectory::sharedInstance()->objectWithID(objectID);
    if (!object)
        return nullptr;
    if (!object->acceptsIncomingKey(key)) {
        // Said once per class, key and message: a chat's line keys arrive with every line.
        const QString className = QString::fromLatin1(object->metaObject()->className());
        // The message name is part of the entry, so one key refused for an insertion and later for
        // a removal gives two log lines.
        if (firstIgnoredChange(className, key, message))
            qCWarning(lcDispatch).noquote()
                << QStringLiteral("Ignored %1 of key \"%2\" in %3: not a key it mirrors (said once)")
                       .arg(QString::fromLatin1(message), printable(key), className);
        return nullptr;
    }
    return object;
}

void ZVLinkDispatcher::applyValue(const QVariant &value, const QString &key, const QString &objectID,
                                  const char *message)
{
    // Covers the look-up as well as the setter, so a std::exception from either becomes a log
    // line. The other three apply functions do the same.
    try {
        ZVAbstractIPC *object = changeTarget(objectID, key, message);
        // A value equal to the one already held ends here, before the setter is called.
        if (!object || RBValuesEqual(object->valueForKey(key), value))
            return;
        if (!object->setValueForKey(key, value))
            qCWarning(lcDispatch).noquote() << QStringLiteral("%1: could not set key \"%2\" of %3 to a %4")
                                                   .arg(QString::fromLatin1(message), printable(key), objectID,
                                                        QString::fromLatin1(value.typeName()));
    } catch (const std::exception &e) {
        qCWarning(lcDispatch) << message << "failed:" << e.what();
    }
}

// Tries the positions as sent first. If they are refused and appendOnMismatch is set, the same
// values go behind the last entry of a list key: with 5 entries and 2 values, the second try uses
// the range that starts at 5 with length 2, positions 5 and 6. The count is read after the
// refusal, so this relies on insertValues leaving the list as it was when it answers false.
void ZVLinkDispatcher::applyInsertion(const QVariantList &values, const RBIndexSet &indexes, const QString &key,
                                      const QString &objectID, bool appendOnMismatch, const char *message)
{
    try {
        ZVAbstractIPC *object = changeTarget(objectID, key, message);
        if (!object || object->insertValues(key, values, indexes))
            return;
        // The agent keeps an edit whose positions no longer fit: at the end.
        if (appendOnMismatch && object->isListKey(key)
            && object->insertValues(key, values, RBIndexSet::range(quint64(object->countOfKey(key)), quint64(values.size()))))
            return;
        qCWarning(lcDispatch).noquote() << QStringLiteral("%1: could not insert %2 values into \"%3\" of %4")
                                               .arg(QString::fromLatin1(message))
                                               .arg(values.size())
                                               .arg(printable(key), objectID);
    } catch (const std::exception &e) {
        qCWarning(lcDispatch) << message << "failed:" << e.what();
    }
}

// Makes one attempt only: positions that do not fit are logged and not adjusted, since other
// positions would name other entries.
void ZVLinkDispatcher::applyRemoval(const RBIndexSet &indexes, const QString &key, const QString &objectID,
                                    const char *message)
{
    try {
        ZVAbstractIPC *object = changeTarget(objectID, key, message);
        if (object && !object->removeValues(key, indexes))
            qCWarning(lcDispatch).noquote() << QStringLiteral("%1: could not remove %2 values from \"%3\" of %4")
                                                   .arg(QString::fromLatin1(message))
                                                   .arg(indexes.count())
                                                   .arg(printable(key), objectID);
    } catch (const std::exception &e) {
        qCWarning(lcDispatch) << message << "failed:" << e.what();
    }
}

// Has no second try either, and no comparison as in applyValue: an identical replacement is still
// handed to the object. The indexes come before the values here, the reverse of applyInsertion.
void ZVLinkDispatcher::applyReplacement(const RBIndexSet &indexes, const QVariantList &values, const QString &key,
                                        const QString &objectID, const char *message)
{
    try {
        ZVAbstractIPC *object = changeTarget(objectID, key, message);
        if (object && !object->replaceValues(key, indexes, values))
            qCWarning(lcDispatch).noquote() << QStringLiteral("%1: could not replace %2 values of \"%3\" of %4")
                                                   .arg(QString::fromLatin1(message))
                                                   .arg(values.size())
                                                   .arg(printable(key), objectID);
    } catch (const std::exception &e) {
        qCWarning(lcDispatch) << message << "failed:" << e.what();
    }
}

void ZVLinkDispatcher::agentDidChangeValue(const QVariant &value, const QString &key, const QString &objectID)
{
    applyValue(value, key, objectID, "agentDidChangeValue");
}

void ZVLinkDispatcher::agentDidInsertValues(const QVariantList &values, const RBIndexSet &indexes,
                                            const QString &key, const QString &objectID)
{
    applyInsertion(values, indexes, key, objectID, true, "agentDidInsertValues");
}

void ZVLinkDispatcher::agentDidRemoveValuesAtIndexes(const RBIndexSet &indexes, const QString &key,
                                                     const QString &objectID)
{
    // The last argument is only a label for the log and for the said-once entry, so it may be
    // shorter than the registered selector.
    applyRemoval(indexes, key, objectID, "agentDidRemoveValues");
}

void ZVLinkDispatcher::agentDidReplaceValuesAtIndexes(const RBIndexSet &indexes, const QVariantList &values,
                                                      const QString &key, const QString &objectID)
{
    applyReplacement(indexes, values, key, objectID, "agentDidReplaceValues");
}

// This handler and the three after it take the client identifier first, to match the selector's
// leading "client:" part, and drop it; the rest takes the same path as the agent's messages.
void ZVLinkDispatcher::clientDidChangeValueForKeyObjectID(const QString &, const QVariant &value, const QString &key,
                                                          const QString &objectID)
{
    applyValue(value, key, objectID, "client:didChangeValue");
}

void ZVLinkDispatcher::clientDidInsertValuesAtIndexesForKeyObjectID(const QString &, const QVariantList &values,
                                                                    const RBIndexSet &indexes, const QString &key,
                                                                    const QString &objectID)
{
    applyInsertion(values, indexes, key, objectID, true, "client:didInsertValues");
}

void ZVLinkDispatcher::clientDidRemoveValuesAtIndexesForKeyObjectID(const QString &, const RBIndexSet &indexes,
                                                                    const QString &key, const QString &objectID)
{
    applyRemoval(indexes, key, objectID, "client:didRemoveValues");
}

void ZVLinkDispatcher::clientDidReplaceValuesAtIndexesWithValuesForKeyObjectID(const QString &,
                                                                               const RBIndexSet &indexes,
                                                                               const QVariantList &values,
                                                                               const QString &key,
                                                                               const QString &objectID)
{
    applyReplacement(indexes, values, key, objectID, "client:didReplaceValues");
}
