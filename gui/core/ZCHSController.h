#pragma once
// The front end's twin of the agent's highlights-and-stars lists.

#include "core/model/ZVAbstractHSController.h"

class ZCHSController : public ZVAbstractHSController
{
    Q_OBJECT
public:
    explicit ZCHSController(QObject *parent = nullptr);
};
