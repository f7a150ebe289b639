#pragma once
// What a page may ask of the program. A page reaches a bridge through the
// object "zerovan" in its window (each operation sends its name and one
// argument as a JSON text) or through "zerovan-style://<operation>" links
// (argument-free operations only). Only the names a bridge exports can be
// reached; every argument is checked before use.

#include "gui/core/counterparts/ZVChannelUI.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class ZVChatPageSink;

class ZVPageBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The script names a page can call, in order.
    virtual QStringList exportedNames() const = 0;
    // Runs `name` with `argument` when it is exported; false otherwise.
    virtual bool invoke(const QString &name, const QVariant &argument) = 0;
    // A link's operation: an exported argument-free name, matched ignoring
    // case (the engine lower-cases link hosts). False when there is none.
    bool invokeFromLink(const QString &host);

    // Runs a JSON array [name, argument] from a page (through the page's
    // gate, which lets only the read-only operations run without a user's
    // click or key press). Anything else is dropped.
    Q_INVOKABLE void call(const QString &json);

    // The exported operations that neither send anything nor change state.
    virtual QStringList readOnlyNames() const { return {}; }

protected:
    virtual QStringList argumentFreeNames() const = 0;
};

// The process-wide receiver of the page requests that concern windows; the
// main window, the preferences and the inspector connect to it.
class ZVPageRequests : public QObject
{
    Q_OBJECT
public:
    static ZVPageRequests *shared();
signals:
    void userListRequested(bool show);
    void connectionListRequested(bool show);
    void stylePreferencesRequested();
    void joinDialogRequested(ZVChannelUI *chat);
    void inspectorRequested();
    // A page of a chat that is not the selected one was focused.
    void chatFocusRequested(ZVChannelUI *chat);
    // The splash page's request for the support chat.
    void supportChatRequested();
};

class ZVChannelJSBridge : public ZVPageBridge
{
    Q_OBJECT
public:
    explicit ZVChannelJSBridge(ZVChannelUI *channel, QObject *parent = nullptr);

    ZVChannelUI *channel() const { return m_channel; }
    void setChannel(ZVChannelUI *channel) { m_channel = channel; }
    void nilify() { m_channel = nullptr; }
    // The page this bridge serves (set by the page itself).
    void setPage(ZVChatPageSink *page) { m_page = page; }
    ZVChatPageSink *page() const { return m_page; }

    QStringList exportedNames() const override;
    bool invoke(const QString &name, const QVariant &argument) override;
    // Only the page's own settings.
    QStringList readOnlyNames() const override { return {QStringLiteral("styleDidFinishLoading")}; }

    // A channel name a page may join: not empty, no blank, comma, CR, LF,
    // NUL or BEL.
    static bool isJoinableName(const QString &name);

protected:
    QStringList argumentFreeNames() const override;

private:
    void joinChannel(const QString &name);
    void starPosts(const QString &identifier, bool star);

    QPointer<ZVChannelUI> m_channel;
    ZVChatPageSink *m_page = nullptr;
};

// The splash page's bridge: goToZerovanChannel alone.
class ZVSplashBridge : public ZVPageBridge
{
    Q_OBJECT
public:
    using ZVPageBridge::ZVPageBridge;
    QStringList exportedNames() const override { return {QStringLiteral("goToZerovanChannel")}; }
    bool invoke(const QString &name, const QVariant &argument) override;

protected:
    QStringList argumentFreeNames() const override { return exportedNames(); }
};
