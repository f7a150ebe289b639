// Libraries the agent must refuse: built with a foreign IID
// (ZV_FOREIGN_IID), or without any plug-in metadata.
#include "TestPlugin.h"

#include <QObject>

#ifdef ZV_FOREIGN_IID
class ForeignFactory : public QObject, public ZVPluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.SomeOtherProtocol/1" FILE "Hello.json")
    Q_INTERFACES(ZVPluginFactory)
public:
    ZVPluginProtocol *createPlugin() override { return new TestPlugin("Foreign"); }
};
#include "RefusedPlugin.moc"
#else
extern "C" int zvPlainLibraryAnswer() { return 42; }
#endif
