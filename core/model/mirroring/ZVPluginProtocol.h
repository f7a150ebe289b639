#pragma once
// The interface of an agent plug-in.
//
// A plug-in is the folder "<Name>.zvr2Plugin" in the user's "Plug-ins"
// folder, holding the shared library "<Name>.so" (linked against
// ZerovanCoreAgent). The library's root object (Q_PLUGIN_METADATA with the IID
// below) implements ZVPluginFactory; its JSON metadata names the command words
// the plug-in handles, read before any of its code runs:
//
//     { "availableCommands": ["Hello", "shared"] }
//
// The agent makes one instance per loaded plug-in with createPlugin(), calls
// initWithAgent() once, then the event operations on the main thread with the
// event dictionary of a processed line (a key is present only when the line
// has the value):
//
//     ZVRaw          the raw IRC line                          (not read back)
//     ZVChannels     list of QObject* target chats             (read back)
//     ZVNick         the sender's nickname                     (read back)
//     ZVDescription  the line's text                           (read back)
//     ZVConnection   QObject* of the line's connection         (read back)
//
// Chats and connections read back must be ones the agent knows (its
// connection list); anything else is ignored. handleCommand() receives the
// whole typed line whose first word is one of the plug-in's command words.
// A plug-in runs inside the agent: a crash in it ends the agent.

#include "core/model/mirroring/ZVAgentProtocol.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtPlugin>

class ZVAbstractConnection;

class ZVPluginProtocol
{
public:
    virtual ~ZVPluginProtocol() = default;

    virtual void initWithAgent(ZVAgentProtocol *agent) = 0;

    virtual void incomingNick(QVariantMap &info) = 0;
    virtual void incomingJoin(QVariantMap &info) = 0;
    virtual void incomingKick(QVariantMap &info) = 0;
    virtual void incomingNotice(QVariantMap &info) = 0;
    virtual void incomingPart(QVariantMap &info) = 0;
    virtual void incomingQuit(QVariantMap &info) = 0;
    virtual void incomingMessage(QVariantMap &info) = 0;
    virtual void incomingAction(QVariantMap &info) = 0;
    virtual void incomingMode(QVariantMap &info) = 0;
    virtual void outgoingAway(QVariantMap &info) = 0;
    virtual void outgoingMode(QVariantMap &info) = 0;
    virtual void outgoingBan(QVariantMap &info) = 0;
    virtual void outgoingJoin(QVariantMap &info) = 0;
    virtual void outgoingKick(QVariantMap &info) = 0;
    virtual void outgoingMessage(QVariantMap &info) = 0;
    virtual void outgoingNotice(QVariantMap &info) = 0;
    virtual void outgoingAction(QVariantMap &info) = 0;
    virtual void outgoingNick(QVariantMap &info) = 0;
    virtual void outgoingPart(QVariantMap &info) = 0;
    virtual void outgoingQuit(QVariantMap &info) = 0;

    virtual void handleCommand(const QString &line, ZVAbstractConnection *connection) = 0;
};

// The root object of a plug-in library. The instance it makes belongs to
// the agent.
class ZVPluginFactory
{
public:
    virtual ~ZVPluginFactory() = default;
    virtual ZVPluginProtocol *createPlugin() = 0;
};

#define ZVPluginProtocol_iid "org.zerovan.ZVPluginProtocol/2"
Q_DECLARE_INTERFACE(ZVPluginFactory, ZVPluginProtocol_iid)
