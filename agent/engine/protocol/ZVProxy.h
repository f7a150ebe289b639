#pragma once
// The agent's proxy settings of a connection: the shared model with empty
// address, user name and password at creation (an archive's values replace
// them). The password is a secret kept in the credential store by archives
// (see ZVAbstractProxy); nothing here logs it.

#include "core/model/directory/ZVAbstractProxy.h"

class ZVProxy : public ZVAbstractProxy
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVProxy(QObject *parent = nullptr);
    ~ZVProxy() override;
};
