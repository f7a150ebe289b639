#pragma once

#include "gui/windows/ZNSSourceListView.h"

// The log viewer's list of networks: groups are log networks; no menu, no
// placeholder (an empty list reports isEmpty).
class ZVLogSourceList : public ZNSSourceListView
{
    Q_OBJECT
public:
    using ZNSSourceListView::ZNSSourceListView;
    bool isGroupObject(const QObject *object) const override;
    QString placeholder() const override { return QString(); }
    QMenu *menuForEvent(const QPoint &) override { return nullptr; }
};
