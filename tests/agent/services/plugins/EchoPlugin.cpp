// Test plug-in "Echo" (command shared). It misbehaves on purpose: a message
// holding "throw" makes it throw, one holding "foreign" makes it leave an
// object the agent does not know in ZVChannels.
#include "TestPlugin.h"

#include <QObject>

#include <stdexcept>

namespace {

class Echo : public TestPlugin
{
public:
    Echo() : TestPlugin("Echo") {}
    void incomingMessage(QVariantMap &info) override
    {
        const QString text = info.value(QStringLiteral("ZVDescription")).toString();
        if (text.contains(QLatin1String("throw")))
            throw std::runtime_error("Echo refuses this line");
        if (text.contains(QLatin1String("foreign"))) {
            static QObject stranger;
            info.insert(QStringLiteral("ZVChannels"), QVariantList{QVariant::fromValue<QObject *>(&stranger)});
            info.insert(QStringLiteral("ZVConnection"), QVariant::fromValue<QObject *>(&stranger));
        }
    }
};

} // namespace

class EchoFactory : public QObject, public ZVPluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZVPluginProtocol_iid FILE "Echo.json")
    Q_INTERFACES(ZVPluginFactory)
public:
    ZVPluginProtocol *createPlugin() override { return new Echo(); }
};

#include "EchoPlugin.moc"
