#pragma once
// Event sounds: which of the eleven event types plays ("soundEnabled%d"),
// which file ("soundPath%d"), the volume, the rules that silence sounds
// depending on where the user is, and a temporary mute the user switches
// with typed commands. Event types: 0 private message, 1 channel message,
// 2 join, 3 part, 4 quit, 5 kick, 6 invitation, 7 error, 8 notice, 9 mode
// change, 10 highlight.
//
// A sound is loaded on its first play and kept until the settings change; a
// file that does not load is tried again at the next event (and logged once
// per path). A preference observer.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZVAbstractConnection;
class ZVLoadedSound;
class ZVSoundPlayer;

class ZVSoundController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    static constexpr int TypeCount = 11;

    Q_INVOKABLE explicit ZVSoundController(QObject *parent = nullptr);
    ~ZVSoundController() override;
    static ZVSoundController *shared();

    // RBPreferencesObserver
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    void playSoundForType(int type, ZVAbstractConnection *connection);
    // The silencing rules.
    bool shouldPlayOnConnection(ZVAbstractConnection *connection) const;

    // The temporary mute; each answers in the chat the front end shows.
    void tmpMute();
    void tmpUnmute();

    bool soundsOn() const { return m_soundsOn; }
    bool isTmpMuted() const { return m_tmpMute; }
    bool alwaysPlayPrivate() const { return m_alwaysPlayPrivate; }
    float volume() const { return m_volume; }
    QList<bool> enabled() const { return m_enabled; }

    // What plays the sounds (none: nothing plays).
    void setSoundPlayer(std::shared_ptr<ZVSoundPlayer> player);

    // The file a type plays by default (in the data folder's "Sounds").
    static QString defaultFileForType(int type);

private:
    void echoInShownChat(const QString &text) const;

    bool m_soundsOn = true;
    bool m_savedSoundsOn = true;
    bool m_tmpMute = false;
    bool m_backgroundMute = false;
    bool m_foregroundMute = false;
    bool m_detachMute = false;
    bool m_awayMute = false;
    bool m_alwaysPlayPrivate = true;
    float m_volume = 0.8f;
    QList<bool> m_enabled;
    QHash<QString, std::shared_ptr<ZVLoadedSound>> m_sounds; // "soundPath%d" -> sound
    QSet<QString> m_unloadable;                               // paths already reported
    std::shared_ptr<ZVSoundPlayer> m_player;
};
