#pragma once
// The status menu on the desktop: a tray icon (a StatusNotifierItem on
// desktops with a tray host) whose menu is rebuilt from the status
// controller just before it opens. The icon follows the controller's
// default and alert images and shows the highlighted image while the menu
// is open. Made by the controller only where a tray exists.

#include "agent/services/control/ZVStatusMenuModel.h"
#include "core/utilities/observing/TQImageTransformers.h"

#include <QIcon>
#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class ZVStatusController;

class ZVStatusTrayView : public QObject
{
    Q_OBJECT
public:
    explicit ZVStatusTrayView(ZVStatusController *controller);
    ~ZVStatusTrayView() override;

    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }
    // Rebuilds the menu when what it would show changed (an unchanged menu
    // keeps its items, so a host that asked for them may still click them).
    void rebuild();

    // A named image of the resources' images folder ("<name>.png").
    static QImage namedImage(const QString &name);

private:
    void fill(QMenu *menu, const QList<ZVStatusMenuItem> &items);
    QIcon iconFor(const ZVStatusMenuItem &item);
    void showImage();

    ZVStatusController *m_controller;
    TQStatusToImageTransformer m_statusImages;
    QIcon m_defaultImage;
    QIcon m_alertImage;
    QIcon m_openImage;
    bool m_open = false;
    QList<ZVStatusMenuItem> m_shown;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray; // goes before the menu it shows
};
