#pragma once
// Fills the floating inspector (the kit's RBInspector) with the panes that
// fit the selected chat: the channel panes for a channel, the connection
// panes for a connection or its console, the query panes for a query, one
// empty pane when nothing is selected. It follows the selection hub from
// the moment it is made, switches a connection's identity (with a notice
// that can be turned off) and opens the ban-list and proxy sheets.
//
// One instance, registered under its class name as it is made (the hub's
// inspector command finds it there); install() makes it and answers the
// windows' "inspect" and identity-picker requests.

#include "core/utilities/observing/RBSharedObject.h"

#include <QPointer>
#include <QVariantList>

#include <memory>

class QAbstractButton;
class QMenu;
class RBInspector;
class ZVAbstractChannel;
class ZVAbstractSelfIdentity;
class ZVChannelUI;
class ZVInspectorPanes;

class ZVInspectorController : public RBNibLoadedSharedObject
{
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool channelStuffVisible READ channelStuffVisible WRITE setChannelStuffVisible NOTIFY
                   channelStuffVisibleChanged)

public:
    // The pane set on show.
    enum Mode { NoSet = 0, NothingSet = 1, ConnectionSet = 2, ChannelSet = 3, QuerySet = 4 };

    // Registers itself, gives the encoding pop-ups their entries, shows the
    // empty set, then follows the hub's selection (applied at once); a chat
    // page's request shows it.
    ZVInspectorController();
    ~ZVInspectorController() override;

    // The registered instance, else null.
    static ZVInspectorController *sharedInstance();
    // Makes the instance (once) and registers its answers with the windows
    // services. Needs the application object.
    static void install();

    int mode() const { return m_mode; }
    void setMode(int mode);
    bool channelStuffVisible() const { return m_channelStuffVisible; }
    void setChannelStuffVisible(bool visible);

    RBInspector *inspector() const;
    ZVInspectorPanes *panes() const { return m_panes.get(); }

    // The pane maps of a set (RBInspector loadPanes), in the set's order.
    QVariantList paneSet(int mode) const;

    // Fills both encoding pop-ups from a menu of encodings (data: the number).
    void setEncodingsMenu(QMenu *menu);

public Q_SLOTS:
    void show();
    void toggle();
    // Load the set unless it is the one shown.
    void inspectNothing();
    void inspectConnection();
    void inspectChannel();
    void inspectQuery();
    // The set that fits the object (a connection or console: the connection
    // set; a query; any other chat: the channel set), then show.
    void inspect(QObject *object);

    void showBanlist();
    void showProxy();
    // Pops up the button's menu below it.
    void identityAction(QAbstractButton *sender);
    // The selected connection uses the identity from its next connection on
    // (at once too while disconnected); in connection mode only.
    void pickIdentity(ZVAbstractSelfIdentity *identity);

    // Actions of the mode, limit and key controls: they act through their
    // bindings.
    void doChannelMode() {}
    void doConnectionMode() {}
    void setLimit() {}
    void setKey() {}

Q_SIGNALS:
    void modeChanged();
    void channelStuffVisibleChanged();

private:
    void loadSet(int mode);
    void selectionDidChange(ZVChannelUI *chat);

    std::unique_ptr<ZVInspectorPanes> m_panes;
    int m_mode = NoSet;
    bool m_channelStuffVisible = false;
};
