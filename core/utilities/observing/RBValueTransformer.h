#pragma once
// Value transformers turn a model value into what a view shows (a status
// number into an icon, a byte count into "1.50 MB") and are found by name.
//
// Look-up by name first asks the registry (setValueTransformer), then falls
// back to a transformer class of that name (RB_TRANSFORMER_CLASS), whose new
// instance is then registered under the name. ZVCoreLibrary::initialize()
// registers the five RB transformers; the front end registers the two status
// image transformers itself. Registered transformers live until the process
// ends (a replaced one is kept alive for holders of its pointer).

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

class RBValueTransformer
{
public:
    using Factory = RBValueTransformer *(*)();

    virtual ~RBValueTransformer() = default;

    // The type of the results ("number" transformers answer double).
    virtual QMetaType transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    // An invalid QVariant stands for "nothing".
    virtual QVariant transformedValue(const QVariant &value) = 0;
    virtual QVariant reverseTransformedValue(const QVariant &value) { return QVariant(); }

    // Registers `transformer` (owned from now on) under `name`.
    static void setValueTransformer(RBValueTransformer *transformer, const QString &name);
    // The registered transformer, else a new one of the class of that name, else null.
    static RBValueTransformer *valueTransformerForName(const QString &name);
    // The registered transformer only.
    static RBValueTransformer *registeredTransformer(const QString &name);
    static QStringList valueTransformerNames();

    static void registerTransformerClass(const char *className, Factory factory);
};

// In a .cpp file: makes transformer class T findable by its class name.
// Only fills a table, so it is safe before QCoreApplication exists.
#define RB_TRANSFORMER_CLASS(T)                                                                   \
    static const bool rb_transformer_class_registered_##T = [] {                                  \
        RBValueTransformer::registerTransformerClass(#T, []() -> RBValueTransformer * { return new T; }); \
        return true;                                                                              \
    }()

// "--" for nothing or 0, else numberToSize ("512 bytes", "1.50 KB").
class RBSizeToStringTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// numberToSize of the value.
class RBNumberToSizeTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// secondsToTime of the value ("1hr 02min 05s").
class RBTimeEstimateTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// "%.1f" of the value's float value.
class RBOneDigitTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};

// The integer value (fraction cut toward zero).
class RBFloorTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
};
