/*
 * Keeps controls and stored values in step, both ways. A Source hides where a value lives, a
 * defaults key or a property of an observable object, behind read, write and follow. attach()
 * chooses by the control's type how a value is loaded and which signals store one; add() then
 * starts following, keeps the binding and loads it once. A changed value reloads the control with
 * its signals blocked, and a user's change goes through store(), which drops a value equal to the
 * stored one, so the two directions do not chase each other.
 */
#include "gui/windows/views/ZVBinder.h"

#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/observing/SDKVO.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/windows/views/ZVColorButton.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

struct ZVBinder::Source
{
    std::function<QVariant()> read;
    std::function<void(const QVariant &)> write;
    // Makes the binding reload on each change of the value.
    std::function<void(Binding *)> follow;
};

// Ties one control to one source. Handlers capture its raw address, so it stays in one heap
// allocation for as long as they are connected.
struct ZVBinder::Binding
{
    Source source;
    QPointer<QObject> control;
    std::function<void(const QVariant &)> load;
    std::unique_ptr<SDKVO> observation;
    std::vector<QMetaObject::Connection> connections;

    // The connections have the binder as receiver, which lives on after clear(); left connected,
    // they would call into a deleted binding.
    ~Binding()
    {
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    }

    void reload() const
    {
        // The load functions hold the control as a raw pointer, so this check is what keeps them
        // from running after the control is destroyed.
        if (!control)
            return;
        const QSignalBlocker blocker(control.data());
        load(source.read());
    }

    // Writes only what differs from the stored value.
    void store(const QVariant &value) const
    {
        // Both sides are converted to their storable form first, so that a difference of form
        // alone does not cause a write.
        if (RBUserDefaults::sameValue(RBUserDefaults::storable(source.read()), RBUserDefaults::storable(value)))
            return;
        source.write(value);
    }
};

namespace {

int clampedInt(const QVariant &value)
{
    // Limits before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
    // number.
    return int(qBound(qint64(INT_MIN), RBNumberValue::integerValue(value), qint64(INT_MAX)));
}

} // namespace

ZVBinder::ZVBinder(QObject *parent) : ZVBinder(RBUserDefaults::standardUserDefaults(), parent) {}

ZVBinder::ZVBinder(RBUserDefaults *defaults, QObject *parent) : QObject(parent), m_defaults(defaults) {}

// Defined here because Binding is a complete type only in this file.
ZVBinder::~ZVBinder() = default;

void ZVBinder::clear()
{
    // Destroying the bindings ends their connections; the controls keep what they show.
    m_bindings.clear();
}

ZVBinder::Source ZVBinder::settingSource(const QString &key)
{
    RBUserDefaults *defaults = m_defaults;
    Source source;
    source.read = [defaults, key] { return defaults->value(key); };
    source.write = [defaults, key](const QVariant &value) { defaults->setValue(key, value); };
    source.follow = [this, defaults, key](Binding *binding) {
        binding->connections.push_back(connect(defaults, &RBUserDefaults::valueChanged, this,
                                               [binding, key](const QString &changed, const QVariant &) {
                                                   // The signal reports changes of other keys too, so
                                                   // each binding picks out its own.
                                                   if (changed == key)
                                                       binding->reload();
                                               }));
    };
    return source;
}

ZVBinder::Source ZVBinder::objectSource(RBObservable *object, const QString &property)
{
    // The object may go away while bound; reading then gives an invalid value and writing does
    // nothing.
    QPointer<RBObservable> target(object);
    Source source;
    source.read = [target, property] { return target ? target->valueForKey(property) : QVariant(); };
    source.write = [target, property](const QVariant &value) {
        if (!target)
            return;
        // The agent hears of the change only while this side directs it.
        auto *mirrored = qobject_cast<ZVAbstractIPC *>(target.data());
        // Starts and stops directing only if it was not already on, so that a direction begun
        // elsewhere is not ended by this write.
        const bool bracket = mirrored && !mirrored->enableInterProcessKVO();
        if (bracket)
            mirrored->startDirectingKVOCommunication();
        target->setValueForKey(property, value);
        if (bracket)
            mirrored->stopDirectingKVOCommunication();
    };
    source.follow = [target, property](Binding *binding) {
        // The binding owns the observation, whose callback uses the binding's address.
        if (target)
            binding->observation = SDKVO::observe(target.data(), property, 0,
                                                  [binding](RBObservable *, const RBChange &) { binding->reload(); });
    };
    return source;
}

ZVBinder::Binding *ZVBinder::add(std::unique_ptr<Binding> binding)
{
    Binding *added = binding.get();
    // The raw pointer stays good after the move below, because m_bindings holds pointers and its
    // growth does not move the binding itself.
    added->source.follow(added);
    m_bindings.push_back(std::move(binding));
    added->reload();
    return added;
}

bool ZVBinder::bind(QWidget *control, const QString &key, ComboValue combo)
{
    return attach(control, settingSource(key), combo);
}

void ZVBinder::bind(QButtonGroup *radios, const QString &key)
{
    attach(radios, settingSource(key));
}

bool ZVBinder::bind(QWidget *control, RBObservable *object, const QString &property, ComboValue combo)
{
    return object && attach(control, objectSource(object, property), combo);
}

void ZVBinder::bind(QButtonGroup *radios, RBObservable *object, const QString &property)
{
    if (object)
        attach(radios, objectSource(object, property));
}

// The first matching type wins. A null control, an unsupported type or a button that is not
// checkable gives false, and nothing is followed or kept.
bool ZVBinder::attach(QWidget *control, Source source, ComboValue combo)
{
    if (!control)
        return false;
    auto binding = std::make_unique<Binding>();
    binding->source = std::move(source);
    binding->control = control;
    Binding *b = binding.get();
    auto &connections = b->connections;

    if (auto *colour = qobject_cast<ZVColorButton *>(control)) {
        b->load = [colour](const QVariant &value) {
            const QColor stored = ZVColorButton::colorFromValue(value);
            // A value that is no colour leaves the button's present colour alone; the font button
            // below does the same.
            if (stored.isValid())
                colour->setColor(stored);
        };
        connections.push_back(connect(colour, &ZVColorButton::colorChanged, this,
                                      [b](const QColor &chosen) { b->store(ZVColorButton::storedValue(chosen)); }));
    } else if (auto *font = qobject_cast<ZVFontButton *>(control)) {
        b->load = [font](const QVariant &value) {
            QFont stored;
            if (ZVFontButton::fontFromValue(value, &stored))
                font->setCurrentFont(stored);
        };
        connections.push_back(connect(font, &ZVFontButton::currentFontChanged, this,
                                      [b](const QFont &chosen) { b->store(ZVFontButton::storedValue(chosen)); }));
    } else if (auto *box = qobject_cast<QAbstractButton *>(control); box && box->isCheckable()) {
        b->load = [box](const QVariant &value) { box->setChecked(RBBoolValue(value)); };
        // Unlike toggled, clicked is not emitted by setChecked(), so only clicks are stored.
        connections.push_back(connect(box, &QAbstractButton::clicked, this, [b](bool on) { b->store(on); }));
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        b->load = [edit](const QVariant &value) { edit->setText(value.toString()); };
        // Comes on Return or when the focus leaves, not on each key; store() drops the text if it
        // was not changed.
        connections.push_back(
            connect(edit, &QLineEdit::editingFinished, this, [b, edit] { b->store(edit->text()); }));
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        // Without this, typing 120 would report 1, 12 and 120, and each would be stored.
        spin->setKeyboardTracking(false);
        b->load = [spin](const QVariant &value) { spin->setValue(clampedInt(value)); };
        // Only the user's changes (a range that clamps the value writes nothing).
        connections.push_back(connect(spin, &QSpinBox::valueChanged, this, [b, spin](int value) {
            if (spin->hasFocus())
                b->store(qint64(value));
        }));
        // Covers a typed number committed by leaving the field, when hasFocus() may already be
        // false. If the value was stored above, store() finds it equal and writes nothing.
        connections.push_back(
            connect(spin, &QSpinBox::editingFinished, this, [b, spin] { b->store(qint64(spin->value())); }));
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(control)) {
        spin->setKeyboardTracking(false);
        b->load = [spin](const QVariant &value) { spin->setValue(RBNumberValue::doubleValue(value)); };
        connections.push_back(connect(spin, &QDoubleSpinBox::valueChanged, this, [b, spin](double value) {
            if (spin->hasFocus())
                b->store(value);
        }));
        connections.push_back(
            connect(spin, &QDoubleSpinBox::editingFinished, this, [b, spin] { b->store(spin->value()); }));
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
        b->load = [slider](const QVariant &value) { slider->setValue(clampedInt(value)); };
        // A user's action (key, wheel, page click) writes at once; a drag
        // writes when released; range changes write nothing.
        auto acting = std::make_shared<bool>(false);
        // Qt emits this before the value changes, so the mark is set in time for the handler
        // below. Both handlers share it through the pointer.
        connections.push_back(connect(slider, &QAbstractSlider::actionTriggered, this, [acting] { *acting = true; }));
        connections.push_back(connect(slider, &QAbstractSlider::valueChanged, this, [b, slider, acting](int value) {
            // Taking the mark resets it, so a later change by the program does not pass for the
            // user's. Dragging sets it as well, hence the extra test for a slider held down.
            const bool byUser = std::exchange(*acting, false);
            if (byUser && !slider->isSliderDown())
                b->store(qint64(value));
        }));
        connections.push_back(connect(slider, &QAbstractSlider::sliderReleased, this,
                                      [b, slider] { b->store(qint64(slider->value())); }));
    } else if (auto *popup = qobject_cast<QComboBox *>(control)) {
        if (combo == ComboValue::Index) {
            b->load = [popup](const QVariant &value) { popup->setCurrentIndex(clampedInt(value)); };
            connections.push_back(
                connect(popup, &QComboBox::activated, this, [b](int index) { b->store(qint64(index)); }));
        } else {
            // If no item carries the value, findData() gives -1 and the box shows no selection;
            // the stored value stays, since activated comes only from the user.
            b->load = [popup](const QVariant &value) { popup->setCurrentIndex(popup->findData(value)); };
            connections.push_back(connect(popup, &QComboBox::activated, this,
                                          [b, popup](int index) { b->store(popup->itemData(index)); }));
        }
    } else {
        return false;
    }
    add(std::move(binding));
    return true;
}

void ZVBinder::attach(QButtonGroup *radios, Source source)
{
    if (!radios)
        return;
    auto binding = std::make_unique<Binding>();
    binding->source = std::move(source);
    binding->control = radios;
    Binding *b = binding.get();
    b->load = [radios](const QVariant &value) {
        // The stored number is a button id; one that no button has leaves the present choice as it
        // is.
        if (QAbstractButton *button = radios->button(clampedInt(value))) {
            // reload() blocks the group's signals, not those of its buttons, so the button is
            // blocked separately.
            const QSignalBlocker blocker(button);
            button->setChecked(true);
        }
    };
    b->connections.push_back(connect(radios, &QButtonGroup::idClicked, this, [b](int id) { b->store(qint64(id)); }));
    add(std::move(binding));
}
