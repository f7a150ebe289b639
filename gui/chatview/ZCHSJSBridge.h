#pragma once
// The highlights-and-stars page's bridge: the page may open a line
// (clickPost_) and take a line's star away (unstarPosts_), each with the
// line's identifier; nothing else.

#include "gui/core/counterparts/ZVChannelJSBridge.h"

class ZCHSJSBridge : public ZVPageBridge
{
    Q_OBJECT
public:
    using ZVPageBridge::ZVPageBridge;
    static ZCHSJSBridge *shared();

    QStringList exportedNames() const override;
    bool invoke(const QString &name, const QVariant &argument) override;

protected:
    QStringList argumentFreeNames() const override { return {}; }
};
