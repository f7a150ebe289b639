/*
 * Decides whether an event makes a sound and plays it. playSoundForType() checks the type's switch
 * and the silencing rules, then takes the sound from a cache keyed by preference key or loads it
 * from the path in the user defaults. loadPreferences() refreshes the switches and empties that
 * cache. The temporary mute works by turning m_soundsOn off and keeping its earlier value, so the
 * rules need no test of their own for it.
 */
#include "agent/services/alerts/ZVSoundController.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/system/ZVSoundPlayer.h"

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSounds, "zerovan.agent.sounds")

RB_SHARED_CLASS(ZVSoundController);

namespace {
constexpr qint16 IdentityAway = 6;

QString pathKey(int type)
{
    return QStringLiteral("soundPath%1").arg(type);
}

QString enabledKey(int type)
{
    return QStringLiteral("soundEnabled%1").arg(type);
}
} // namespace

ZVSoundController::ZVSoundController(QObject *parent) : RBSharedObject(parent)
{
    // Gives the list its full length at once; loadPreferences() and playSoundForType() index it
    // directly and would run past the end of a shorter one.
    for (int type = 0; type < TypeCount; ++type)
        m_enabled.append(false);
}

ZVSoundController::~ZVSoundController() = default;

ZVSoundController *ZVSoundController::shared()
{
    return sharedInstance<ZVSoundController>();
}

QString ZVSoundController::defaultFileForType(int type)
{
    // Indexed by event type, so the order matters. Types 3 and 4 share one file. A type outside 0
    // to 10 gives a null string.
    static const char *const files[TypeCount] = {
        "Private message.aiff", "Public message.aiff", "Join.aiff",   "Part.aiff",  "Part.aiff",     "Kick.aiff",
        "Invite.aiff",          "Error.aiff",          "Notice.aiff", "Mode.aiff", "Highlight.aiff",
    };
    return type >= 0 && type < TypeCount ? QLatin1String(files[type]) : QString();
}

QVariantMap ZVSoundController::defaults() const
{
    // Also indexed by type: 0, 6, 7, 8 and 10 start switched on, which are private messages,
    // invitations, errors, notices and highlights.
    static const bool switches[TypeCount] = {true, false, false, false, false, false, true, true, true, false, true};
    const QDir folder(ZVStyleExtensions::soundFolder());
    QVariantMap out;
    for (int type = 0; type < TypeCount; ++type) {
        out.insert(pathKey(type), folder.filePath(defaultFileForType(type)));
        out.insert(enabledKey(type), switches[type]);
    }
    out.insert(QStringLiteral("volume"), 0.8);
    out.insert(QStringLiteral("soundsEnabled"), true);
    out.insert(QStringLiteral("backgroundMute"), false);
    out.insert(QStringLiteral("foregroundMute"), false);
    out.insert(QStringLiteral("detachMute"), false);
    out.insert(QStringLiteral("awayMute"), false);
    out.insert(QStringLiteral("alwaysPlayPrivate"), true);
    return out;
}

void ZVSoundController::loadPreferences(const QVariantMap &values)
{
    m_soundsOn = values.value(QStringLiteral("soundsEnabled")).toBool();
    m_backgroundMute = values.value(QStringLiteral("backgroundMute")).toBool();
    m_foregroundMute = values.value(QStringLiteral("foregroundMute")).toBool();
    m_detachMute = values.value(QStringLiteral("detachMute")).toBool();
    m_awayMute = values.value(QStringLiteral("awayMute")).toBool();
    m_alwaysPlayPrivate = values.value(QStringLiteral("alwaysPlayPrivate")).toBool();
    // Keeps the volume within 0 to 1: a stored 1.7 becomes 1.0, and a missing value reads as 0.
    m_volume = std::clamp(values.value(QStringLiteral("volume")).toFloat(), 0.0f, 1.0f);
    for (int type = 0; type < TypeCount; ++type)
        m_enabled[type] = values.value(enabledKey(type)).toBool();
    // Changed paths and the volume apply from the next play on.
    m_sounds.clear();
    // Settings that arrive with sounds on end a temporary mute. The assignment above has already
    // replaced the muted m_soundsOn, so the new value is saved first and tmpUnmute() restores just
    // that, with its message in the chat.
    if (m_tmpMute && m_soundsOn) {
        m_savedSoundsOn = m_soundsOn;
        tmpUnmute();
    }
}

void ZVSoundController::setSoundPlayer(std::shared_ptr<ZVSoundPlayer> player)
{
    m_player = std::move(player);
    // The cached sounds were loaded by the previous player, so the new one starts with none.
    m_sounds.clear();
}

bool ZVSoundController::shouldPlayOnConnection(ZVAbstractConnection *connection) const
{
    if (!m_soundsOn)
        return false;
    ZVAbstractIdentity *identity = connection ? connection->currentIdentity() : nullptr;
    // Asked before the attachment rules, so it silences sounds while detached too. A connection
    // without an identity, or no connection, passes.
    if (m_awayMute && identity && identity->status() == IdentityAway)
        return false;
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // With no front end there is neither foreground nor background, so "detachMute" decides alone.
    if (!agent || !agent->isAttached())
        return !m_detachMute;
    return agent->isActive() ? !m_foregroundMute : !m_backgroundMute;
}

void ZVSoundController::playSoundForType(int type, ZVAbstractConnection *connection)
{
    // The range test must stand before m_enabled[type], which it protects.
    if (type < 0 || type >= TypeCount || !m_enabled[type] || !shouldPlayOnConnection(connection) || !m_player)
        return;
    const QString key = pathKey(type);
    std::shared_ptr<ZVLoadedSound> sound = m_sounds.value(key);
    if (!sound) {
        const QString path = RBUserDefaults::standardUserDefaults()->stringValue(key);
        if (path.isEmpty())
            return;
        sound = m_player->load(path);
        if (!sound) {
            // Nothing is cached for a failed load, so the next event tries the file again; the set
            // keeps the warning to one per path. It is not cleared with the settings.
            if (!m_unloadable.contains(path)) {
                m_unloadable.insert(path);
                qCWarning(lcSounds).noquote() << "Cannot load the sound" << path;
            }
            return;
        }
        m_sounds.insert(key, sound);
    }
    m_player->play(*sound, m_volume);
}

void ZVSoundController::echoInShownChat(const QString &text) const
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    if (ZVAbstractChannel *shown = agent ? agent->selectedChannel() : nullptr)
        shown->echo(text);
    else
        qCInfo(lcSounds).noquote() << text;
}

void ZVSoundController::tmpMute()
{
    // A second mute must not reach the save below: it would store the muted value false, and
    // tmpUnmute() would then leave the sounds off.
    if (m_tmpMute) {
        echoInShownChat(QStringLiteral("Temporary mute already on"));
        return;
    }
    m_savedSoundsOn = m_soundsOn;
    m_soundsOn = false;
    m_tmpMute = true;
    echoInShownChat(QStringLiteral("Temporary mute on"));
}

void ZVSoundController::tmpUnmute()
{
    if (!m_tmpMute) {
        echoInShownChat(QStringLiteral("Temporary mute already off"));
        return;
    }
    m_soundsOn = m_savedSoundsOn;
    m_tmpMute = false;
    echoInShownChat(QStringLiteral("Temporary mute now off"));
}
