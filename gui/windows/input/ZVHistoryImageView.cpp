/*
 * Shows a clickable image that opens a menu of recently sent texts. A left click builds the menu
 * anew from the shared history and runs it at menuPosition(). Choosing an item calls sendLine,
 * which brings the main window forward and hands the text to the input line.
 */
#include "gui/windows/input/ZVHistoryImageView.h"

#include "gui/chatview/TQAllInOneController.h"
#include "gui/windows/input/AGHistoryController.h"
#include "gui/windows/input/AGInputView.h"
#include "gui/windows/input/HMVerticallyExpandingView.h"
#include "gui/windows/input/TQInputController.h"
#include "gui/windows/input/HMVerticallyExpandingField.h"

#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>

namespace {

constexpr int ShownEntries = 5;

QFont systemFont(int points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(points);
    return font;
}

// A grey title line of the menu (no action).
void addTitle(QMenu *menu, const QString &title)
{
    QAction *item = menu->addAction(title);
    item->setEnabled(false);
    item->setFont(systemFont(11));
}

} // namespace

ZVHistoryImageView::ZVHistoryImageView(QWidget *parent) : QLabel(parent)
{
    setPixmap(QPixmap::fromImage(HMVerticallyExpandingView::historyImage()));
    setToolTip(QStringLiteral("Recent Messages"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

std::unique_ptr<QMenu> ZVHistoryImageView::recentMessagesMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setToolTipsVisible(false);
    // The titles are disabled actions, so the grey is set for the disabled state alone and the
    // entries keep their normal colour.
    menu->setPalette([&] {
        QPalette palette = menu->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
        palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
        return palette;
    }());
    const QList<AGHistoryController::Entry> entries = AGHistoryController::shared()->current();
    if (entries.isEmpty()) {
        addTitle(menu.get(), QStringLiteral("No Recent Messages"));
        return menu;
    }
    addTitle(menu.get(), QStringLiteral("Recent Messages"));
    // The newest entry is last in the list. With 8 entries the loop runs from 7 down to 3; with 3
    // it runs from 2 to 0, where the first condition ends it.
    for (qsizetype i = entries.size() - 1; i >= 0 && i >= entries.size() - ShownEntries; --i) {
        const AGHistoryController::Entry &entry = entries.at(i);
        // Menus take plain text; one entry shows on one line.
        QString shown = entry.text;
        // Works on the copy only; the item's data and the text sent keep their line breaks. A
        // "\r\n" shows as two spaces.
        shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        // A single & in a menu text would mark the next letter as its shortcut key and not be
        // shown.
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        // Both places are filled in one pass, so a "%2" within the sent text stays as it is.
        QAction *item = menu->addAction(QStringLiteral("    \"%1\" to %2").arg(shown, entry.name));
        item->setFont(systemFont(13));
        item->setData(entry.text);
        // Captured by value, since `entry` refers into a list that is gone once this method
        // returns.
        const QString text = entry.text;
        connect(item, &QAction::triggered, this, [text] { sendLine(text); });
    }
    return menu;
}

QPoint ZVHistoryImageView::menuPosition() const
{
    return mapToGlobal(QPoint(-5, 6));
}

// Does without whichever controller or input view does not exist, and replaces what the line holds
// by way of setString.
void ZVHistoryImageView::sendLine(const QString &text)
{
    if (TQAllInOneController *main = TQAllInOneController::existing())
        main->focus();
    if (TQInputController *input = TQInputController::existing())
        if (AGInputView *line = input->inputView())
            line->setString(text);
}

void ZVHistoryImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The menu is owned here and lives until exec() returns, which is when it has closed.
    std::unique_ptr<QMenu> menu = recentMessagesMenu();
    menu->exec(menuPosition());
}
