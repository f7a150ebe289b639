#pragma once
// An ignore filter: a mask on one network with eight flags saying which kinds
// of lines from matching people still come through. A new filter, and a
// stored one lacking a flag, has that flag off: it blocks everything.

#include "agent/engine/people/ZVPseudoPerson.h"

class ZVFilter : public ZVPseudoPerson
{
    Q_OBJECT
public:
    // The flags in their stored order.
    static const QStringList &storedFlagKeys();

    Q_INVOKABLE explicit ZVFilter(QObject *parent = nullptr);
    ~ZVFilter() override;

    QString addressBookProperty() const override { return QStringLiteral("IRC Mask"); }
    // The base's dictionary plus the eight flags.
    QVariantMap dictionary() const override;
    // The base's keys, then the eight flags (truth values).
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

    void addToFilters() override;
    void removeFromFilters() override;
};
