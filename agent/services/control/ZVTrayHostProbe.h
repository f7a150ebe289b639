#pragma once
// Whether a tray host is on the desktop now, asked without Qt: Qt decides
// once per process whether to use the D-Bus tray, so asking it before a
// panel has started would keep the status menu away for good. A host is a
// StatusNotifierWatcher on the session bus with a host registered, or the
// owner of the X11 system tray selection.

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace ZVTrayHostProbe {
bool hostIsUp();
} // namespace ZVTrayHostProbe

// Tells when a tray host may have come up, without polling: the
// StatusNotifierWatcher taking its name or announcing a host on the session
// bus, and an X11 tray manager's MANAGER announcement on the root window.
// Look with ZVTrayHostProbe::hostIsUp() after creating it, so that a host
// coming up in between is not missed.
class ZVTrayHostWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit ZVTrayHostWatch(QObject *parent = nullptr);
    ~ZVTrayHostWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void hostMayHaveComeUp();

private slots:
    void noteHostRegistered();

private:
    void watchStatusNotifierHosts();
    void watchXEmbedTrays();

    bool m_busSignalConnected = false;
    // X11: the root window whose StructureNotify events carry MANAGER, and
    // whether that mask bit was added here (and is taken back).
    void *m_display = nullptr;
    unsigned long m_root = 0;
    unsigned long m_managerAtom = 0;
    unsigned long m_trayAtom = 0;
    bool m_addedStructureMask = false;
    bool m_filtering = false;
};
