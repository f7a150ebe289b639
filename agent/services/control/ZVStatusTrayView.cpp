/*
 * Draws the controller's menu items into a QMenu hung on a system tray icon. Opening the menu
 * fires aboutToShow, which pulls a fresh item list from the controller, compares it with the one
 * last shown and refills the menu only on a difference; a triggered action goes back to the
 * controller with its own copy of the item. The open flag, set and cleared by the menu's show and
 * hide signals, decides together with the controller's alert state which of three icons the tray
 * carries.
 */
#include "agent/services/control/ZVStatusTrayView.h"

#include "core/interface/drawing/RBMenuText.h"

#include "agent/services/control/ZVCountBadge.h"
#include "agent/services/control/ZVStatusController.h"
#include "core/utilities/system/RBResources.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {
// The mixed mark: a dash across the item's image (menus here have only a
// check mark).
QImage withMixedMark(QImage image)
{
    // An item without an image still needs a surface for the dash, so it gets a transparent 16 by
    // 16 one.
    if (image.isNull()) {
        image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    // QPainter cannot draw on indexed images, so the image is first converted to a format it can
    // paint on.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const int w = image.width();
    const int h = image.height();
    // For a 16 by 16 image this is a bar at x 3, y 7, 10 wide and 2 high.
    painter.fillRect(QRect(w / 5, h / 2 - 1, w - 2 * (w / 5), std::max(2, h / 8)), QColor(40, 40, 40));
    return image;
}
} // namespace

ZVStatusTrayView::ZVStatusTrayView(ZVStatusController *controller)
    : QObject(controller), m_controller(controller),
      m_defaultImage(QPixmap::fromImage(namedImage(QStringLiteral("Zerovan_small")))),
      m_alertImage(QPixmap::fromImage(namedImage(QStringLiteral("Zerovan_small_new")))),
      m_openImage(QPixmap::fromImage(namedImage(QStringLiteral("Zerovan_small_high")))),
      m_menu(std::make_unique<QMenu>()), m_tray(std::make_unique<QSystemTrayIcon>())
{
    m_tray->setToolTip(QStringLiteral("Zerovan"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        m_open = true;
        rebuild();
        showImage();
    });
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        m_open = false;
        showImage();
    });
    connect(controller, &ZVStatusController::imageChanged, this, &ZVStatusTrayView::showImage);
    // The icon and the items are in place before show(), so the tray never appears without an
    // image.
    showImage();
    rebuild();
    m_tray->show();
}

ZVStatusTrayView::~ZVStatusTrayView()
{
    // setContextMenu() does not take ownership, so the icon must go first or it would be left
    // pointing at a deleted menu.
    m_tray.reset();
    m_menu.reset();
}

QImage ZVStatusTrayView::namedImage(const QString &name)
{
    const QString path = RBResources::pathForResource(name, QStringLiteral("png"), QStringLiteral("images"));
    return path.isEmpty() ? QImage() : QImage(path);
}

void ZVStatusTrayView::showImage()
{
    // An open menu outranks the alert; once it closes, the alert image returns if the controller
    // still asks for it.
    m_tray->setIcon(m_open ? m_openImage : m_controller->showsAlertImage() ? m_alertImage : m_defaultImage);
}

void ZVStatusTrayView::rebuild()
{
    QList<ZVStatusMenuItem> items = m_controller->menuItems();
    if (items == m_shown && !m_menu->isEmpty())
        return;
    m_menu->clear();
    fill(m_menu.get(), items);
    m_shown = std::move(items);
}

void ZVStatusTrayView::fill(QMenu *menu, const QList<ZVStatusMenuItem> &items)
{
    for (const ZVStatusMenuItem &item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        if (!item.children.isEmpty()) {
            QMenu *submenu = menu->addMenu(iconFor(item), RBMenuText(item.title));
            fill(submenu, item.children);
            continue;
        }
        QAction *action = menu->addAction(iconFor(item), RBMenuText(item.title));
        if (item.mark != ZVStatusMenuItem::Mark::None) {
            action->setCheckable(true);
            // Mixed ends up checkable but unchecked; its dash comes from iconFor().
            action->setChecked(item.mark == ZVStatusMenuItem::Mark::On);
        }
        if (!item.shortcut.isEmpty()) {
            // Shown, not bound: nothing outside the open menu reacts to it.
            action->setShortcut(QKeySequence(item.shortcut));
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        // The item is captured by value because the list it came from is replaced at the next
        // rebuild.
        connect(action, &QAction::triggered, m_controller, [controller = m_controller, item] {
            controller->perform(item);
        });
    }
}

QIcon ZVStatusTrayView::iconFor(const ZVStatusMenuItem &item)
{
    QImage image;
    // A badge wins over a status image, and that over a named one.
    if (item.badge > 0)
        image = ZVCountBadge::render(item.badge);
    else if (item.status >= 0)
        image = m_statusImages.transformedValue(qint64(item.status)).value<QImage>();
    else if (!item.image.isEmpty())
        image = namedImage(item.image);
    if (item.mark == ZVStatusMenuItem::Mark::Mixed)
        image = withMixedMark(image);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
