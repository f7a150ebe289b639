#pragma once
// The receiving half of both programs' link objects (derive from it, register
// the link object's own methods with SD_LINK_METHODS, and set it as the
// connection's local object).
//
// It dispatches:
//  - routed calls of mirrored objects: a name that begins with this process's
//    autoprefix ("toAgent" in the agent, "toClient" in the front end) and has
//    exactly four "_"-separated parts runs the method named by the fourth
//    part, registered for the class of the object whose identifier is the
//    third part (the second part, a class name, is not compared); anything
//    else of that shape runs nothing;
//  - the key-change messages that the other program sends (the agent
//    receives the four "client:..." messages, the front end the four
//    "agent..." ones): the object is looked up by identifier (unknown: nothing
//    happens) and a plain key it mirrors is changed (other keys are logged
//    and ignored); an equal value changes nothing;
//  - the methods registered for the link object's own class.

#include "core/link/RBIndexSet.h"
#include "core/link/SDLocalObject.h"

#include <QObject>
#include <QVariant>

class ZVAbstractIPC;

class ZVLinkDispatcher : public QObject, public SDLocalObject
{
    Q_OBJECT
public:
    explicit ZVLinkDispatcher(QObject *parent = nullptr);
    ~ZVLinkDispatcher() override;

    SDDispatch linkDispatch(QByteArrayView selector) override;

    // The mirrored object and method a routed name (with `prefix`) names.
    static SDDispatch routedDispatch(QByteArrayView selector, const QString &prefix);

    // The signature of one of the eight change messages (null for another name).
    static const SDMethod *changeMessageSignature(QByteArrayView selector);

    // Lets the remote proxy find the signature of routed names this process
    // sends. Idempotent.
    static void installRoutedSignatureLookup();

    // Change messages from the agent (applied in the front end).
    void agentDidChangeValue(const QVariant &value, const QString &key, const QString &objectID);
    void agentDidInsertValues(const QVariantList &values, const RBIndexSet &indexes, const QString &key,
                              const QString &objectID);
    void agentDidRemoveValuesAtIndexes(const RBIndexSet &indexes, const QString &key, const QString &objectID);
    void agentDidReplaceValuesAtIndexes(const RBIndexSet &indexes, const QVariantList &values, const QString &key,
                                        const QString &objectID);
    // Change messages from the front end (applied in the agent); the client
    // identifier is not used.
    void clientDidChangeValueForKeyObjectID(const QString &clientID, const QVariant &value, const QString &key,
                                            const QString &objectID);
    void clientDidInsertValuesAtIndexesForKeyObjectID(const QString &clientID, const QVariantList &values,
                                                      const RBIndexSet &indexes, const QString &key,
                                                      const QString &objectID);
    void clientDidRemoveValuesAtIndexesForKeyObjectID(const QString &clientID, const RBIndexSet &indexes,
                                                      const QString &key, const QString &objectID);
    void clientDidReplaceValuesAtIndexesWithValuesForKeyObjectID(const QString &clientID, const RBIndexSet &indexes,
                                                                 const QVariantList &values, const QString &key,
                                                                 const QString &objectID);

private:
    static ZVAbstractIPC *changeTarget(const QString &objectID, const QString &key, const char *message);
    static void applyValue(const QVariant &value, const QString &key, const QString &objectID, const char *message);
    static void applyInsertion(const QVariantList &values, const RBIndexSet &indexes, const QString &key,
                               const QString &objectID, bool appendOnMismatch, const char *message);
    static void applyRemoval(const RBIndexSet &indexes, const QString &key, const QString &objectID,
                             const char *message);
    static void applyReplacement(const RBIndexSet &indexes, const QVariantList &values, const QString &key,
                                 const QString &objectID, const char *message);
};
