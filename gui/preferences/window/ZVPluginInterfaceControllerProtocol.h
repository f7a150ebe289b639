#pragma once
// The interface of a plug-in's preferences page.
//
// A plug-in ("<Name>.zvr2Plugin" in the user's "Plug-ins" folder) may carry
// page libraries in its "PlugIns" folder: "PlugIns/<Label>.so", each a Qt
// plug-in whose root object (Q_PLUGIN_METADATA with the IID below) implements
// this interface. The preferences window shows one page per library, under
// "Other", labelled <Label>. The front end loads such a library only from
// the user's Plug-ins folder, and only when it and the folders down to it
// belong to the user and are not writable by group or others.

#include <QIcon>
#include <QtPlugin>

class QWidget;

class ZVPluginInterfaceControllerProtocol
{
public:
    virtual ~ZVPluginInterfaceControllerProtocol() = default;
    // The page's icon; a null icon shows the library's file icon.
    virtual QIcon icon() = 0;
    // A new view for the page, owned by the caller (each opening of the
    // preferences window asks again).
    virtual QWidget *view() = 0;
};

#define ZVPluginInterfaceControllerProtocol_iid "org.zerovan.ZVPluginInterfaceControllerProtocol/1"
Q_DECLARE_INTERFACE(ZVPluginInterfaceControllerProtocol, ZVPluginInterfaceControllerProtocol_iid)
