#pragma once
// Transformers that bindings name by class only (no registration of their own).

#include "core/utilities/observing/RBValueTransformer.h"

// The value's string value; back: the integer value of a string.
class CLStringNumberValueTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) override;
    QVariant reverseTransformedValue(const QVariant &value) override;
};

// "%02d" of the integer value; nothing for nothing.
class CLZeroPaddingValueTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// The full weekday name of a date (a date value, or text such as
// "2024-03-05" or "2024-03-05 14:00:00 +0100"); nothing when it does not parse.
class CLDateToWeekdayValueTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// 1 for nothing or an empty collection, else 0.
class CLIsFaultBoolValueTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// 0 for nothing or an empty collection, else 1.
class CLNotFaultBoolValueTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// Points to the unit in the setting "defaultSelectedUnits" ("Millimetres",
// "Centimetres", "Inches"; any other: points) and back.
class CLPointsToUnitsTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) override;
    QVariant reverseTransformedValue(const QVariant &value) override;
    QString units() const { return m_units; }

private:
    float factor(); // reads the setting into m_units
    QString m_units;
};

// Radians to degrees with the constant 3.1415927 / 180, and back.
class RadiansToDegreesTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) override;
    QVariant reverseTransformedValue(const QVariant &value) override;
};
