#pragma once
// A read-only text view whose links open when clicked: a press on a link
// followed by a release on the same link opens it 0.1 s later (through the
// delay scheduler) with the opener; a release anywhere else opens nothing,
// and neither selects text. Presses elsewhere select as usual. Only links of
// the schemes chat pages open (http, https, mailto, irc, ircs, zerovan,
// zerovans) are opened; others are refused and logged. The pointer shows a
// pointing hand over links. Return or Enter goes to `pressEnter` when one is
// set (and no further).

#include <QTextBrowser>
#include <QUrl>

#include <functional>

class URLTextView : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr double OpenDelaySeconds = 0.1;

    using Opener = std::function<void(const QUrl &url)>;

    explicit URLTextView(QWidget *parent = nullptr);

    // How links open; by default irc, ircs, zerovan and zerovans go to the
    // agent, the others to the desktop.
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setPressEnter(std::function<void()> pressEnter) { m_pressEnter = std::move(pressEnter); }

    // The link at a point of the viewport (empty for none).
    QString linkAt(const QPoint &viewportPoint) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(const QString &link);

    Opener m_opener;
    std::function<void()> m_pressEnter;
    QString m_pressedLink; // the link being clicked, empty when none
    bool m_insideLink = false;
};
