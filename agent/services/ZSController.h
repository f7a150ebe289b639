#pragma once
// The agent's main controller: builds the agent's controllers in their fixed
// order at start-up, answers what the IRC engine, the shared model and the
// front-end link ask of the agent, and runs the termination sequence.

#include "core/model/ZVAgentProtocol.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/RBPreferencesController.h"
#include "core/utilities/RBSharedObject.h"

#include <QList>
#include <QPointer>

#include "core/model/ZVAbstractChannel.h"

class ZSController : public RBNibLoadedSharedObject,
                     public RBApplicationDelegate,
                     public RBPreferencesObserver,
                     public ZVAgentProtocol
{
    Q_OBJECT
public:
    // The subfolders of the data folder made at start-up.
    static QStringList dataSubfolders();
    // How long termination waits for the QUIT lines to leave (milliseconds).
    static constexpr int QuitFlushMs = 750;

    ZSController();
    ~ZSController() override;
    static ZSController *shared();

    // The start-up sequence; false when the link server could not listen
    // (the agent runs on without a link).
    bool start();
    // The termination sequence (once).
    void applicationWillTerminate();
    void prepareTermination();
    void setupFolders();
    // Saves the connection list.
    void save();

    // RBApplicationDelegate
    SDConnectionRemoteProxy *counterpart() override;

    // RBPreferencesObserver
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // ZVAgentProtocol
    void processOutgoingLine(const QString &line, const QString &connectionID) override;
    QList<ZVAbstractConnection *> connections() const override;
    QList<ZVAbstractChannel *> displayedChannels() const override;
    void setDisplayedChannels(const QList<ZVAbstractChannel *> &channels) override;
    ZVAbstractChannel *selectedChannel() const override;
    void setSelectedChannel(ZVAbstractChannel *channel) override { m_selectedChannel = channel; }
    QObject *floodController() const override;
    ZVFloodSettings floodSettings() const override;
    QObject *clientController() const override;
    void addBuddyWithName(const QString &name, ZVAbstractNetwork *network) override;
    void removeBuddy(QObject *buddy) override;
    void removeFilter(QObject *filter) override;
    void processPersonDidDisappear(ZVAbstractPerson *person) override;
    bool showMOTD() const override { return m_showMOTD; }
    bool ircColorsEnabled() const override { return m_ircColorsEnabled; }
    bool autoInvite() const override { return m_autoInvite; }
    bool autoCycle() const override { return m_autoCycle; }
    bool awayAll() const override { return m_awayAll; }
    bool nickAll() const override { return m_nickAll; }
    bool trustInvalidCertificates() const override { return m_trustInvalidCertificates; }
    bool persistHighlights() const override { return m_persistHighlights; }
    bool clearQueriesOnQuit() const override { return m_clearQueriesOnQuit; }
    bool isTerminating() const override { return m_isTerminating; }
    bool isActive() const override;
    void setIsActive(bool active) override { m_isActive = active; }
    bool updating() const override { return m_updating; }
    void setUpdating(bool updating) override { m_updating = updating; }
    void disconnectAll() override;
    void quitAllWithMessage(const QString &message) override;
    void doReconnectIfMatchesReason(int reason) override;
    bool isAttached() const override;
    int whoLimit() const override;
    bool displayPrefix() const override;
    bool displayBlank() const override;

private:
    struct Setting
    {
        const char *key;
        bool ZSController::*field;
        bool fallback;
    };
    static const Setting s_settings[9];

    QList<QPointer<ZVAbstractChannel>> m_displayedChannels;
    QPointer<ZVAbstractChannel> m_selectedChannel;
    bool m_isTerminating = false;
    bool m_terminated = false;
    bool m_isActive = true;
    bool m_autoCycle = true;
    bool m_autoInvite = false;
    bool m_awayAll = true;
    bool m_nickAll = false;
    bool m_ircColorsEnabled = true;
    bool m_showMOTD = true;
    bool m_trustInvalidCertificates = false;
    bool m_persistHighlights = false;
    bool m_clearQueriesOnQuit = false;
    bool m_updating = false;
};
