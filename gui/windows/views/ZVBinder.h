#pragma once
// Two-way bindings between controls and a setting of the user defaults, or
// a property of a model object. The control shows the value and follows
// each change of it; loading never writes back (signals are blocked while
// the control is set, so a value a slider cannot show is shown clamped and
// stays stored). A user's change is written once and only when it differs
// from the stored value: check boxes, combo boxes, radio groups and the
// colour and font buttons at once, line edits when editing ends, spin boxes
// on Return, focus loss or a step, sliders when released (a drag writes
// once). Writes to a model object run inside its
// startDirectingKVOCommunication/stopDirectingKVOCommunication bracket, so
// the change reaches the agent; a bracket that is already open is kept.
//
// Stored forms: booleans, integers (spin boxes, sliders, combo indexes,
// radio ids), doubles, strings, combo item data as it stands, colours
// "#AARRGGBB", fonts QFont::toString().

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QAbstractSlider;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QWidget;
class RBObservable;
class RBUserDefaults;
class SDKVO;
class ZVColorButton;
class ZVFontButton;

class ZVBinder : public QObject
{
    Q_OBJECT
public:
    // What a combo box stands for: its current index, or its item's data.
    enum class ComboValue { Index, ItemData };

    // Binds to the program's own settings.
    explicit ZVBinder(QObject *parent = nullptr);
    // Binds to `defaults` (not owned).
    explicit ZVBinder(RBUserDefaults *defaults, QObject *parent = nullptr);
    ~ZVBinder() override;

    // A setting by key. The control is one of the kinds above (a check box
    // is any checkable button); false for any other.
    bool bind(QWidget *control, const QString &key, ComboValue combo = ComboValue::Index);
    void bind(QButtonGroup *radios, const QString &key);

    // A model object's property (observed by key).
    bool bind(QWidget *control, RBObservable *object, const QString &property, ComboValue combo = ComboValue::Index);
    void bind(QButtonGroup *radios, RBObservable *object, const QString &property);

    // Ends every binding (the controls keep what they show).
    void clear();
    int count() const { return int(m_bindings.size()); }

    struct Binding;

private:
    struct Source;
    Source settingSource(const QString &key);
    Source objectSource(RBObservable *object, const QString &property);
    bool attach(QWidget *control, Source source, ComboValue combo);
    void attach(QButtonGroup *radios, Source source);
    Binding *add(std::unique_ptr<Binding> binding);

    RBUserDefaults *m_defaults;
    std::vector<std::unique_ptr<Binding>> m_bindings;
};
