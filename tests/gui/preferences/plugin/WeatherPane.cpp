// A plug-in's preferences page for the tests: a label and a blue icon.
#include "gui/preferences/window/ZVPluginInterfaceControllerProtocol.h"

#include <QLabel>
#include <QObject>
#include <QPixmap>

// Supplies a Qt plug-in with a preferences page: a plain blue 32 by 32 icon, and a label made anew
// for each call. The label has no parent, so the caller must take it over; its object name makes
// it findable.
class WeatherPane : public QObject, public ZVPluginInterfaceControllerProtocol
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZVPluginInterfaceControllerProtocol_iid)
    Q_INTERFACES(ZVPluginInterfaceControllerProtocol)
public:
    QIcon icon() override
    {
        QPixmap blue(32, 32);
        blue.fill(Qt::blue);
        return QIcon(blue);
    }
    QWidget *view() override
    {
        auto *label = new QLabel(QStringLiteral("Forecast settings"));
        label->setObjectName(QStringLiteral("forecast"));
        return label;
    }
};

#include "WeatherPane.moc"
