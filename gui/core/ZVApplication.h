#pragma once
// The front end's application object.

#include "core/shell/HMApplication.h"

class ZVApplication : public HMApplication
{
    Q_OBJECT
public:
    ZVApplication(int &argc, char **argv);
};
