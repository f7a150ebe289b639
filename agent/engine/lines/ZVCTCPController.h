#pragma once
// The user's CTCP and notice settings. A preference observer: it registers
// the defaults below and is reloaded with all its keys whenever one of them
// changes, so a change takes effect at once.
//
// The nine per-type switches (ctcpVersion ... ctcpMultimedia) are read by
// the automatic replies; GESTALT, which has no switch of its own, follows
// `ctcp`. answersRequest() is the one question the replies ask.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QString>
#include <QVariantMap>

class ZVCTCPController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVCTCPController(QObject *parent = nullptr);

    static ZVCTCPController *shared() { return sharedInstance<ZVCTCPController>(); }

    // RBPreferencesObserver
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    bool ctcpEnabled() const { return m_ctcp; }
    bool ctcpVersion() const { return m_ctcpVersion; }
    bool ctcpTime() const { return m_ctcpTime; }
    bool ctcpUserinfo() const { return m_ctcpUserinfo; }
    bool ctcpPing() const { return m_ctcpPing; }
    bool ctcpClientinfo() const { return m_ctcpClientinfo; }
    bool ctcpFinger() const { return m_ctcpFinger; }
    bool ctcpSource() const { return m_ctcpSource; }
    bool ctcpIcon() const { return m_ctcpIcon; }
    bool ctcpMultimedia() const { return m_ctcpMultimedia; }

    // Whether an automatic reply to the request `word` (any letter case) may
    // be sent: `ctcp` on and the word's own switch on. VERSION, TIME,
    // USERINFO, PING, CLIENTINFO, FINGER and SOURCE have their switch; URL
    // follows ctcpSource; GESTALT and unknown words follow `ctcp` alone.
    bool answersRequest(const QString &word) const;

    bool ctcpToConsole() const { return m_ctcpToConsole; }
    void setCtcpToConsole(bool on) { m_ctcpToConsole = on; }
    bool showNotices() const { return m_showNotices; }
    void setShowNotices(bool on) { m_showNotices = on; }
    // Where a notice that belongs to no chat goes: 0, 1 or 2.
    qint16 noticesDestination() const { return m_noticesDestination; }
    void setNoticesDestination(qint16 destination) { m_noticesDestination = destination; }

private:
    bool m_ctcp = true;
    bool m_ctcpVersion = true;
    bool m_ctcpTime = true;
    bool m_ctcpUserinfo = true;
    bool m_ctcpPing = true;
    bool m_ctcpClientinfo = true;
    bool m_ctcpFinger = true;
    bool m_ctcpSource = true;
    bool m_ctcpIcon = true;
    bool m_ctcpMultimedia = true;
    bool m_ctcpToConsole = true;
    bool m_showNotices = true;
    qint16 m_noticesDestination = 0;
};
