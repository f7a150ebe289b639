#pragma once
// The first-launch page: shown before anything else starts; modal a second
// after it appears. Its page may ask for the support chat (the only call it
// can make); closing it in any way continues the start-up.

#include <QDialog>

#include <functional>

class ZVBaseWebView;
class ZVSplashBridge;

class ZVSplashWindow : public QDialog
{
    Q_OBJECT
public:
    // `continueStartUp` runs on the pass after the window closes, with
    // whether the page asked for the support chat.
    explicit ZVSplashWindow(std::function<void(bool goToChat)> continueStartUp, QWidget *parent = nullptr);
    ~ZVSplashWindow() override;

    // Whether the splash is due: unless the user has launched before
    // ("FirstRun") and has not asked for it again ("WantsWelcome").
    static bool isDue();

    // Without a support chat to go to, the page offers none.
    void setSupportChatAvailable(bool available) { m_chatAvailable = available; }
    void showSplash();
    void stopSplash();
    bool wantsChat() const { return m_goToChat; }
    ZVBaseWebView *webView() const { return m_view; }

protected:
    void done(int result) override;

private:
    ZVBaseWebView *m_view;
    ZVSplashBridge *m_bridge;
    std::function<void(bool)> m_continue;
    bool m_goToChat = false;
    bool m_chatAvailable = true;
    bool m_stopped = false;
};
