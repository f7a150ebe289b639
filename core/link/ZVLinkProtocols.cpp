/*
 * Holds the call signatures of the two link objects as constant tables and enters each table in
 * the method registry under its protocol name, then installs the lookup for routed names.
 */
#include "core/link/ZVLinkProtocols.h"

#include "core/link/SDMethodRegistry.h"
#include "core/link/ZVLinkDispatcher.h"

namespace ZVLinkProtocols {

namespace {

// One callable method. The type codes read as in Objective-C type encodings, with 'v' for no
// result and '@' for an object.
struct Row
{
    const char *selector;
    char result;
    // One code for each colon in the selector, in order: "performUIDebugCommand:arguments:" has
    // two colons and "i@", an int and then an object. A name without a colon has "".
    const char *arguments;
};

// What the agent calls on the front end's link object (the four value pushes
// are the link dispatcher's own).
constexpr Row ClientRows[] = {
    {"handshakeFromAgent:", '@', "@"},
    {"agentDidFinishSendingData", 'v', ""},
    {"quitClientOnly", 'v', ""},
    {"quitClientAndAgent", 'v', ""},
    {"performUIDebugCommand:arguments:", 'v', "i@"},
    {"setAvailableScripts:", 'v', "@"},
    {"setAvailablePlugins:", 'v', "@"},
    {"setAvailablePluginPaths:", 'v', "@"},
    {"connection:didChangeIdentityAvatar:", 'v', "@@"},
    {"makeViewVisible:", 'v', "@"},
    {"makeViewVisibleAndOrderFront:", 'v', "@"},
    {"bringToFront", 'v', ""},
    {"promptDCCChat:", '@', "@"},
    {"promptSSLFailure:", '@', "@"},
    {"editNewConnection", 'v', ""},
};

// What the front end calls on the agent's link object.
constexpr Row ServerRows[] = {
    {"registerClient", 'v', ""},
    {"unregisterClient", 'v', ""},
    {"clientDidActivate", 'v', ""},
    {"clientDidDeactivate", 'v', ""},
    {"setCanDetach:", 'v', "c"},
    {"syncDisplayedChannels:", 'v', "@"},
    {"syncSelectedChannel:", 'v', "@"},
    {"processOutgoingLine:connection:", 'v', "@@"},
    {"setDefault:forKey:", 'v', "@@"},
    {"networkDictionaries", '@', ""},
    {"identityDictionaries", '@', ""},
    {"saveNetworkData", 'v', ""},
    {"save", 'v', ""},
    {"deleteNetworksWithIDs:", 'v', "@"},
    {"removeSelfIdentity:", 'v', "@"},
    {"absorb", 'v', ""},
    {"handleURL:", 'v', "@"},
    {"createAndConnectNewConnectionWithNetworkID:", '@', "@"},
    {"newSelfIdentity", '@', ""},
    {"newNetwork", '@', ""},
    {"addNewNetwork", '@', ""},
    {"removeConnection:", 'v', "@"},
    {"logsEnabled", '@', ""},
    {"richLogsEnabled", '@', ""},
    {"saveLogs", '@', ""},
    {"terminateZerovanServer:", 'v', "@"},
};

} // namespace

void registerProtocols()
{
    // The initialiser of a local static runs once: a second thread arriving meanwhile waits for it
    // to finish, and later calls add nothing.
    static const bool done = [] {
        for (const Row &row : ClientRows)
            SDMethodRegistry::addSignature(ClientProtocol, row.selector, row.result, row.arguments);
        for (const Row &row : ServerRows)
            SDMethodRegistry::addSignature(ServerProtocol, row.selector, row.result, row.arguments);
        // Routed names contain an object identifier, so no fixed row can list them; their
        // signatures are looked up when needed.
        ZVLinkDispatcher::installRoutedSignatureLookup();
        return true;
    }();
    (void)done;
}

} // namespace ZVLinkProtocols
