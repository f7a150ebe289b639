#pragma once
// Mutual authentication of every new link, in ordinary link frames, before
// any other frame:
//   1. The agent keeps the key K: 32 random bytes in "link.key" of the data
//      folder, mode 0600, made by the agent when missing; the front end reads
//      the same file. A key file that is not a regular file of this user with
//      mode 0600 is refused, never followed or repaired; a regular file of
//      this user of another length (damaged) is moved aside and replaced by
//      the agent.
//   2. front end -> agent  sd_hello: Nc (32 random bytes)
//   3. agent -> front end  sd_challenge:proof: Na, HMAC-SHA256(K, "zerovan-agent" Nc Na)
//   4. front end checks it (constant time), then
//      front end -> agent  sd_proof: HMAC-SHA256(K, "zerovan-client" Na Nc)
//   5. the agent checks it (constant time); the link is then open.
// Before success only these frames pass, with bodies of at most 1 KiB, and all
// of it within 5 s; anything else closes the link. The three selectors are
// handled by the link and never reach a local object.

#include "core/link/SDFrame.h"

#include <QByteArray>
#include <QString>

#include <optional>

class SDLinkAuthenticator
{
public:
    enum class Role { Agent, FrontEnd };

    static constexpr qsizetype KeyLength = 32;
    static constexpr qsizetype NonceLength = 32;
    static constexpr quint64 MaxBodyBeforeSuccess = 1024;
    static constexpr quint64 MaxBodyAfterSuccess = quint64(256) * 1024 * 1024;
    static constexpr int DefaultTimeoutMs = 5000;

    static constexpr char HelloSelector[] = "sd_hello:";
    static constexpr char ChallengeSelector[] = "sd_challenge:proof:";
    static constexpr char ProofSelector[] = "sd_proof:";
    // The registry name of the three signatures.
    static constexpr char Protocol[] = "SDLinkAuthenticator";

    static bool isAuthenticationSelector(QByteArrayView selector);
    static const SDMethod *signature(QByteArrayView selector);

    // The key file's path ("link.key" in the data folder).
    static QString keyPath();
    // The key, or nullopt (and `error`) when the file is missing or refused.
    static std::optional<QByteArray> readKey(QString *error = nullptr);
    // As readKey, but makes the key first when no file is there or it is
    // damaged (moved aside first): the agent.
    static std::optional<QByteArray> ensureKey(QString *error = nullptr);

    static QByteArray agentProof(const QByteArray &key, const QByteArray &clientNonce, const QByteArray &agentNonce);
    static QByteArray clientProof(const QByteArray &key, const QByteArray &agentNonce, const QByteArray &clientNonce);

    // What the link does after start() or handle().
    struct Step
    {
        bool failed = false;
        QString reason;   // for the one log line of a failure
        QByteArray frame; // to write, when not empty
        bool done = false; // authenticated
    };

    explicit SDLinkAuthenticator(Role role);
    ~SDLinkAuthenticator();
    Role role() const { return m_role; }
    bool isDone() const { return m_state == State::Done; }

    // Loads the key; the front end gives its hello.
    Step start();
    // Takes one decoded frame received before success.
    Step handle(const SDFrame::Call &call);

private:
    enum class State { Idle, AwaitHello, AwaitChallenge, AwaitProof, Done, Failed };
    Step fail(const QString &reason);

    Role m_role;
    State m_state = State::Idle;
    QByteArray m_key;
    QByteArray m_clientNonce;
    QByteArray m_agentNonce;
};
