#pragma once
// Whether the machine has a usable network, as connections ask before they
// connect to a remote server, and the agent's notice of its loss and return.
// The process-wide instance watches the system (QNetworkInformation's
// reachability); tests install their own instance and drive it with
// reportUsable(). Main thread only.

#include <QObject>

class ZVReachability : public QObject
{
    Q_OBJECT
public:
    explicit ZVReachability(QObject *parent = nullptr);
    ~ZVReachability() override;

    // The instance connections ask: the one installed, else the system's
    // (made on first use).
    static ZVReachability *shared();
    // Installs `reachability` (not owned) in place of the system's; null
    // goes back to the system's.
    static void setShared(ZVReachability *reachability);

    // True unless the system reports no network at all. Without a backend
    // to ask, the network counts as usable.
    virtual bool isNetworkUsable() const;

    // Records the system's answer; networkUsableChanged() when it differs.
    void reportUsable(bool usable);

Q_SIGNALS:
    // The answer of isNetworkUsable() changed.
    void networkUsableChanged(bool usable);

private:
    bool m_usable = true;
};
