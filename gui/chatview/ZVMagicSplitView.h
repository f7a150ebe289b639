#pragma once
// The chat area of the main window: the pages of every displayed chat
// stacked top to bottom at equal heights, or the welcome page when no chat
// is displayed. Setting the same chats in another order keeps the pages
// where they are (no rebuild); any other change rebuilds.
//
// The chats own their pages: the view only lays them out and hands them
// back (unparented, hidden) when they leave or the view goes away.

#include <QList>
#include <QPointer>
#include <QSplitter>

#include <functional>

class ZVChannelUI;

class ZVMagicSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit ZVMagicSplitView(QWidget *parent = nullptr);
    ~ZVMagicSplitView() override;

    // The main window's chat area (null until the window is made); chats
    // size their new pages from it.
    static ZVMagicSplitView *sharedSplitView();
    static void setSharedSplitView(ZVMagicSplitView *view);

    QList<ZVChannelUI *> channels() const;
    // Rebuilds unless both lists are non-empty and hold the same chats.
    void setChannels(const QList<ZVChannelUI *> &chats);

    // A chat's page (made on its first display); the default asks the chat.
    using PageProvider = std::function<QWidget *(ZVChannelUI *chat)>;
    void setPageProvider(PageProvider provider) { m_pageProvider = std::move(provider); }
    // The page shown while no chat is displayed (asked for on each build
    // with no chat; owned by whoever makes it).
    using WelcomeProvider = std::function<QWidget *()>;
    void setWelcomeProvider(WelcomeProvider provider) { m_welcomeProvider = std::move(provider); }

    // Lays the pages out again.
    void build();
    // How many builds ran (a reorder must not add one).
    int buildCount() const { return m_builds; }

private:
    QWidget *pageFor(ZVChannelUI *chat) const;
    void takeBackPages();

    QList<QPointer<ZVChannelUI>> m_channels;
    QList<QPointer<QWidget>> m_placed;
    PageProvider m_pageProvider;
    WelcomeProvider m_welcomeProvider;
    int m_builds = 0;
};
