#pragma once
// The texts sent with AWAY, PART and QUIT (and with QUIT before the system
// sleeps), the nickname suffix while away, and the renumbering of chats'
// `index` values. A preference observer; the four texts are read from the
// settings at each request, never cached.
//
// Behaviour values: 0 the fixed text ("Gone" for away, "" otherwise), 1 the
// stored text, 2 ask the user. The agent has no prompt of its own, so 2
// gives the stored text as well; shouldPromptFor...() still answers true.

#include "core/utilities/RBPreferencesController.h"
#include "core/utilities/RBSharedObject.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class ZVAbstractChannel;
class ZVAbstractConnection;

class ZVStatusController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVStatusController(QObject *parent = nullptr);
    static ZVStatusController *shared();

    // RBPreferencesObserver: the 13 status settings.
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    QString messageForAway() const;
    QString messageForPart() const;
    QString messageForQuit() const;
    QString messageForSleep() const;
    bool shouldPromptForAway() const { return m_awayBehavior == 2; }
    bool shouldPromptForPart() const { return m_partBehavior == 2; }
    bool shouldPromptForQuit() const { return m_quitBehavior == 2; }
    bool shouldPromptForSleep() const { return m_sleepBehavior == 2; }

    // A connection's identity changed its status: with "awayNickVariation"
    // on, the nickname takes the suffix when away (6) and drops it otherwise.
    void connectionDidChangeStatus(ZVAbstractConnection *connection, qint16 status);

    // Orders the chats by `index` and numbers them 0, 1, 2 ..., setting only
    // the values that differ.
    static void fixIndexesInArray(const QList<ZVAbstractChannel *> &chats);

    QString nickSuffixOnAway() const { return m_nickSuffixOnAway; }
    bool awayNickVariation() const { return m_awayNickVariation; }
    bool menuEnabled() const { return m_menuEnable; }
    bool blinkMenu() const { return m_blinkMenu; }
    double blinkPeriod() const { return m_blinkPeriod; }

private:
    QString storedText(const char *key) const;
    QString behaviourText(qint16 behaviour, const char *key) const;

    QString m_nickSuffixOnAway;
    bool m_awayNickVariation = false;
    qint16 m_awayBehavior = -1;
    qint16 m_partBehavior = -1;
    qint16 m_quitBehavior = -1;
    qint16 m_sleepBehavior = 0;
    bool m_menuEnable = true;
    bool m_blinkMenu = true;
    double m_blinkPeriod = 0.8;
};
