#pragma once
// The small button beside the input line that pops up the last five sent
// texts ("Recent Messages", newest first); choosing one puts it into the
// input line without sending it.

#include <QLabel>

#include <memory>

class QMenu;

class ZVHistoryImageView : public QLabel
{
    Q_OBJECT
public:
    explicit ZVHistoryImageView(QWidget *parent = nullptr);

    // The menu of the shared history as it stands.
    std::unique_ptr<QMenu> recentMessagesMenu();
    // Where the menu pops up: 5 left of and 6 below the view's origin.
    QPoint menuPosition() const;
    // A menu item's action: the text into the focused input line.
    static void sendLine(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
