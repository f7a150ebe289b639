#pragma once
// System-wide hot keys. One centre per process keeps the registered hot keys
// by identifier and hands the combinations to a backend: X11 key grabs on the
// root windows when the program runs on the "xcb" platform outside a Wayland
// session, else a null backend, under which every combination is accepted but
// inactive (Wayland offers no global shortcuts to programs; neither does the
// offscreen platform).
//
// Main thread only; actions run on the main thread.

#include "core/interface/shortcuts/RBKeyComboCreator.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class RBHotKeyCenter : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Registered,       // grabbed: presses run the action
        AcceptedInactive, // kept, but nothing is grabbed (no key, no modifier, or no backend)
        Taken,            // another program (or another of ours) holds the combination
    };
    Q_ENUM(Outcome)

    // What actually grabs keys; the centre keeps the bookkeeping.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        virtual QString name() const = 0;
        // False when nothing can ever be grabbed (the null backend).
        virtual bool grabsKeys() const { return true; }
        // Grabs a valid combination: Registered, Taken, or AcceptedInactive
        // when it cannot be grabbed here at all.
        virtual Outcome grab(const RBHotKeyCombo &combo) = 0;
        virtual void ungrab(const RBHotKeyCombo &combo) = 0;
    };

    // Made on first use (after the application object).
    static RBHotKeyCenter *sharedCenter();
    // The centre if one was made and still lives, else null.
    static RBHotKeyCenter *existingCenter();
    ~RBHotKeyCenter() override;

    // "x11" or "null".
    QString backendName() const;

    // Registers (or re-registers) the hot key `identifier`. An earlier
    // registration under the identifier is removed first. The action runs on
    // each press while `context` lives. On Taken nothing stays registered.
    Outcome registerHotKey(const QString &identifier, const RBHotKeyCombo &combo, QObject *context,
                           std::function<void()> action);
    // Removes the hot key; an unknown identifier is ignored.
    void unregisterHotKey(const QString &identifier);

    bool isRegistered(const QString &identifier) const;
    // Registered and grabbed (presses reach it).
    bool isActive(const QString &identifier) const;
    RBHotKeyCombo comboForIdentifier(const QString &identifier) const;

    // While paused every grab is let go, so a recorder can see the keys;
    // resuming grabs them again (a combination taken meanwhile is logged and
    // stays inactive).
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // Called by the backend for a press of a grabbed combination.
    void combinationPressed(const RBHotKeyCombo &combo);

signals:
    void hotKeyPressed(const QString &identifier);

private:
    explicit RBHotKeyCenter(std::unique_ptr<Backend> backend);

    struct HotKey
    {
        RBHotKeyCombo combo;
        QPointer<QObject> context;
        std::function<void()> action;
        bool wanted = false; // to be grabbed (also while paused)
        bool active = false; // grabbed now
    };

    std::unique_ptr<Backend> m_backend;
    QHash<QString, HotKey> m_hotKeys;
    bool m_paused = false;
};
