// Test plug-in "Hello" (commands Hello and shared): shows every incoming
// message in capitals.
#include "TestPlugin.h"

#include <QObject>

namespace {

class Hello : public TestPlugin
{
public:
    Hello() : TestPlugin("Hello") {}
    void incomingMessage(QVariantMap &info) override
    {
        const QString key = QStringLiteral("ZVDescription");
        info.insert(key, info.value(key).toString().toUpper());
    }
};

} // namespace

class HelloFactory : public QObject, public ZVPluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZVPluginProtocol_iid FILE "Hello.json")
    Q_INTERFACES(ZVPluginFactory)
public:
    ZVPluginProtocol *createPlugin() override { return new Hello(); }
};

#include "HelloPlugin.moc"
