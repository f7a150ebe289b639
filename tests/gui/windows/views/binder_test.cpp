// ctest-labels: network
// Bindings between controls and settings or model objects, offscreen: every
// control kind shows the stored value, follows its changes and writes the
// user's change; loading never writes (a slider that cannot show a value
// leaves it stored), a drag writes once, and an edit of a model object's
// property reaches the agent (a FakeAgent) as one change message.

#include "FakeAgent.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/AimClient.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/windows/views/ZVBinder.h"
#include "gui/windows/views/ZVColorButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace binder_test {

namespace {

// Gives each test its own settings store and an active window. The window must be active because
// simulated keys go to controls that need real keyboard focus.
class Binder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is a file in a temporary directory, so the tests neither read nor change the
        // shared standard defaults.
        defaults = std::make_unique<RBUserDefaults>(dir.filePath(QStringLiteral("prefs.plist")));
        window.setLayout(new QVBoxLayout);
        window.show();
        window.activateWindow();
        // A fatal failure here makes gtest skip the test body, so no test types into an inactive
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    }

    template<class T>
    T *add(T *widget)
    {
        // The layout makes the window the control's parent, and the window deletes it. Tests
        // therefore create controls with new and never delete them.
        window.layout()->addWidget(widget);
        widget->show();
        return widget;
    }

    void focus(QWidget *widget)
    {
        // The front end's main window may have taken the activation.
        window.raise();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
        widget->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, 10000));
    }

    // Counts the recorded changes of one key, taking the signal's first argument as the key. A
    // setValue made by the test itself counts as well as one made by a binding, and the expected
    // numbers below include both.
    int writesOf(const QSignalSpy &spy, const QString &key) const
    {
        int n = 0;
        for (const QList<QVariant> &change : spy)
            n += change.first().toString() == key;
        return n;
    }

    // Members are destroyed in reverse order: the window and its controls go first, then the
    // store, then the directory holding its file. A binder is a local of its test, so it is gone
    // before any of them.
    QTemporaryDir dir;
    std::unique_ptr<RBUserDefaults> defaults;
    QWidget window;
};

TEST_F(Binder, EveryControlKindRoundTripsBothWays)
{
    ZVBinder binder(defaults.get());
    // One row per control kind, all run through the same steps: store, bind, change as the user,
    // change from elsewhere. The values stored, written and later differ within a row, or at least
    // from the one before, so a step that did nothing shows up.
    struct Case
    {
        const char *name;
        QWidget *control;
        QString key;
        QVariant stored;   // before binding
        // Reads the control back in the type the setting is stored in, so one comparison serves
        // all kinds.
        std::function<QVariant()> shown;
        std::function<void()> userChange;
        QVariant written;  // what the user's change stores
        QVariant later;    // stored from elsewhere afterwards
        // Only the row that binds a combo box by its item data sets this. The others keep the
        // default.
        ZVBinder::ComboValue combo = ZVBinder::ComboValue::Index;
    };

    auto *box = add(new QCheckBox(QStringLiteral("Enabled")));
    auto *edit = add(new QLineEdit);
    auto *spin = add(new QSpinBox);
    // The ranges here are wide enough for every value in the table, so clamping plays no part in
    // this test.
    spin->setRange(0, 100);
    auto *real = add(new QDoubleSpinBox);
    real->setRange(0, 1);
    real->setSingleStep(0.25);
    auto *slider = add(new QSlider(Qt::Horizontal));
    slider->setRange(0, 100);
    auto *byIndex = add(new QComboBox);
    byIndex->addItems({QStringLiteral("Alphabetical"), QStringLiteral("By Rank"), QStringLiteral("By Activity")});
    auto *byData = add(new QComboBox);
    byData->addItem(QStringLiteral("Short"), QStringLiteral("short"));
    byData->addItem(QStringLiteral("Medium"), QStringLiteral("medium"));
    byData->addItem(QStringLiteral("Long"), QStringLiteral("long"));
    auto *colour = add(new ZVColorButton);
    auto *font = add(new ZVFontButton);
    QFont chosenFont(QStringLiteral("Monospace"), 15);
    QFont laterFont(QStringLiteral("Serif"), 9);

    const Case cases[] = {
        {"check box", box, QStringLiteral("embedMedia"), true, [&] { return QVariant(box->isChecked()); },
         [&] { QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center()); }, false, true},
        {"line edit", edit, QStringLiteral("awayString"), QStringLiteral("Away"), [&] { return QVariant(edit->text()); },
         [&] {
             focus(edit);
             edit->selectAll();
             QTest::keyClicks(edit, QStringLiteral("Lunch"));
             // Return finishes the edit. The loop expects one write for the whole word, so the
             // five letters before it must not each store a value.
             QTest::keyClick(edit, Qt::Key_Return);
         },
         QStringLiteral("Lunch"), QStringLiteral("Back soon")},
        {"spin box", spin, QStringLiteral("bounceRepeat"), qint64(7), [&] { return QVariant(qint64(spin->value())); },
         [&] {
             focus(spin);
             // One step up, from the stored 7 to 8.
             QTest::keyClick(spin, Qt::Key_Up);
         },
         qint64(8), qint64(42)},
        {"double spin box", real, QStringLiteral("inactiveTransparency"), 0.5, [&] { return QVariant(real->value()); },
         [&] {
             focus(real);
             // One step of 0.25 down takes 0.5 to 0.25. Both are exact in binary, so the
             // comparison meets no rounding.
             QTest::keyClick(real, Qt::Key_Down);
         },
         0.25, 1.0},
        {"slider", slider, QStringLiteral("completionDelay"), qint64(30), [&] { return QVariant(qint64(slider->value())); },
         [&] {
             focus(slider);
             // The slider keeps its default single step of 1, so 30 becomes 31.
             QTest::keyClick(slider, Qt::Key_Right);
         },
         qint64(31), qint64(60)},
        {"combo box by index", byIndex, QStringLiteral("sortMode"), qint64(1),
         [&] { return QVariant(qint64(byIndex->currentIndex())); },
         [&] {
             focus(byIndex);
             // Moves from index 1 to index 2, the last entry.
             QTest::keyClick(byIndex, Qt::Key_Down);
         },
         qint64(2), qint64(0)},
        {"combo box by data", byData, QStringLiteral("timeStyle"), QStringLiteral("long"),
         [&] { return byData->currentData(); },
         [&] {
             focus(byData);
             // The stored "long" is entry 2, so one step up selects entry 1, whose data is
             // "medium". The visible text is "Medium", so storing the text instead of the data
             // would fail.
             QTest::keyClick(byData, Qt::Key_Up);
         },
         QStringLiteral("medium"), QStringLiteral("short"), ZVBinder::ComboValue::ItemData},
        {"colour button", colour, QStringLiteral("opColor"), QStringLiteral("#ff102030"),
         [&] { return QVariant(ZVColorButton::storedValue(colour->color())); },
         [&] { colour->setColor(QColor(1, 2, 3, 4)); }, QStringLiteral("#04010203"), QStringLiteral("#80ff0000")},
        {"font button", font, QStringLiteral("inputFont"), ZVFontButton::storedValue(laterFont),
         [&] { return QVariant(ZVFontButton::storedValue(font->currentFont())); },
         [&] { font->setCurrentFont(chosenFont); }, ZVFontButton::storedValue(chosenFont),
         ZVFontButton::storedValue(QFont(QStringLiteral("Sans"), 11))},
    };

    QSignalSpy writes(defaults.get(), &RBUserDefaults::valueChanged);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults->setValue(c.key, c.stored);
        // The line above is itself a recorded write. Clearing after it and before bind leaves only
        // what the binding does.
        writes.clear();
        ASSERT_TRUE(binder.bind(c.control, c.key, c.combo));
        EXPECT_TRUE(RBUserDefaults::sameValue(c.shown(), c.stored)) << c.shown().toString().toStdString();
        EXPECT_EQ(writesOf(writes, c.key), 0) << "loading writes nothing";

        c.userChange();
        EXPECT_TRUE(RBUserDefaults::sameValue(defaults->value(c.key), c.written))
            << defaults->value(c.key).toString().toStdString();
        // Exactly one: the store's change signal for this write comes back to the binding, and
        // must not make it write again.
        EXPECT_EQ(writesOf(writes, c.key), 1);

        defaults->setValue(c.key, c.later);
        EXPECT_TRUE(RBUserDefaults::sameValue(c.shown(), c.later)) << c.shown().toString().toStdString();
        // The second write is the setValue just above. A third would mean the control answered its
        // own update by storing it.
        EXPECT_EQ(writesOf(writes, c.key), 2) << "following a change writes nothing back";
    }

    // A radio group stands for the checked button's id.
    QButtonGroup radios;
    // Ids that differ from the positions 0, 1 and 2, so a binding that stored the position would
    // fail.
    for (int id : {10, 20, 30}) {
        auto *radio = add(new QRadioButton(QString::number(id)));
        // The group only refers to the button and its id. The window owns the button through add.
        radios.addButton(radio, id);
    }
    defaults->setValue(QStringLiteral("dateStyle"), 20);
    binder.bind(&radios, QStringLiteral("dateStyle"));
    EXPECT_EQ(radios.checkedId(), 20);
    // click() acts like the user's click: the button becomes checked, the exclusive group unchecks
    // 20, and the binding stores 30.
    radios.button(30)->click();
    EXPECT_EQ(defaults->integerValue(QStringLiteral("dateStyle")), 30);
    defaults->setValue(QStringLiteral("dateStyle"), 10);
    EXPECT_EQ(radios.checkedId(), 10);

    // Anything else is refused; clearing ends the bindings.
    QLabel label;
    EXPECT_FALSE(binder.bind(&label, QStringLiteral("x")));
    // The cast picks the widget form of bind, since a bare nullptr would not say whether a widget
    // or a button group is meant.
    EXPECT_FALSE(binder.bind(static_cast<QWidget *>(nullptr), QStringLiteral("x")));
    binder.clear();
    defaults->setValue(QStringLiteral("awayString"), QStringLiteral("Unbound"));
    // The field still shows the line edit row's last value, so the store's change no longer
    // reaches it.
    EXPECT_EQ(edit->text(), QStringLiteral("Back soon"));
}

TEST_F(Binder, ASliderShowsWhatItCanAndWritesOnlyWhatTheUserDid)
{
    ZVBinder binder(defaults.get());
    QSignalSpy writes(defaults.get(), &RBUserDefaults::valueChanged);
    // Below the slider's minimum of 512, and stored after the spy was made, so this is write
    // number one in the counts below.
    defaults->setValue(QStringLiteral("bufferMax"), 300);
    auto *slider = add(new QSlider(Qt::Horizontal));
    slider->setRange(512, 2048);
    ASSERT_TRUE(binder.bind(slider, QStringLiteral("bufferMax")));
    EXPECT_EQ(slider->value(), 512) << "shown clamped";
    // The new minimum moves the slider from 512 to 600 and makes it signal a value change. A
    // binding that stored every value change would overwrite the 300 here.
    slider->setRange(600, 2048); // clamps again: not the user's doing
    EXPECT_EQ(defaults->integerValue(QStringLiteral("bufferMax")), 300);
    EXPECT_EQ(writesOf(writes, QStringLiteral("bufferMax")), 1);

    // A drag over 100 steps writes once, when released.
    slider->setSliderDown(true);
    // The last position is 600 + 100 * 10 = 1600, inside the range, so no step is clamped. The
    // slider tracks by default, so its value changes at each step while it is held down.
    for (int step = 1; step <= 100; ++step)
        slider->setSliderPosition(600 + step * 10);
    EXPECT_EQ(writesOf(writes, QStringLiteral("bufferMax")), 1);
    // Letting go ends the drag. The position then held, 1600, is stored as the second write.
    slider->setSliderDown(false);
    EXPECT_EQ(defaults->integerValue(QStringLiteral("bufferMax")), 1600);
    EXPECT_EQ(writesOf(writes, QStringLiteral("bufferMax")), 2);
}

TEST_F(Binder, AnEditOfAModelObjectReachesTheAgentAsOneChange)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    FakeAgent agent;
    ASSERT_TRUE(agent.listen());
    ZVClientController client;
    aimClientAt(client, agent.port());
    client.start();
    // Awaited before the lookup, because net-1 is in the directory only once the link has got far
    // enough.
    ASSERT_TRUE(agent.waitForCall("setCanDetach:"));
    // The cast gives null both for an unknown id and for an object of another type, and the
    // assertion below stops the test in either case.
    auto *network = qobject_cast<ZVAbstractNetwork *>(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("net-1")));
    ASSERT_TRUE(network);

    const QByteArray change = "client:didChangeValue:forKey:objectID:";
    // Written outside an editor's bracket, nothing goes to the agent.
    network->setName(QStringLiteral("Quiet"));
    ZVBinder binder(defaults.get());
    auto *edit = add(new QLineEdit);
    ASSERT_TRUE(binder.bind(edit, network, QStringLiteral("name")));
    EXPECT_EQ(edit->text(), QStringLiteral("Quiet"));

    focus(edit);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Libera"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The object has its new name as soon as Return is handled, while the message needs the event
    // loop to travel. That is why only the agent's side is waited for.
    EXPECT_EQ(network->name(), QStringLiteral("Libera"));
    ASSERT_TRUE(agent.waitForCall(change));
    // The first argument, the client, is left out of the comparison. The rest follow the call's
    // name: new value, key, object id.
    EXPECT_EQ(agent.last(change)->arguments.mid(1),
              (QVariantList{QStringLiteral("Libera"), QStringLiteral("name"), QStringLiteral("net-1")}));
    // The agent's own change comes back into the field.
    network->setName(QStringLiteral("Elsewhere"));
    EXPECT_EQ(edit->text(), QStringLiteral("Elsewhere"));
    // Return again with nothing changed sends nothing more.
    focus(edit);
    QTest::keyClick(edit, Qt::Key_Return);
    // A message that should not come can't be waited for, so the test gives it 300 ms to arrive.
    QTest::qWait(300);
    // Only "Libera" was sent. "Quiet" and "Elsewhere" were set directly on the object, outside the
    // bracket, and the second Return changed nothing.
    EXPECT_EQ(agent.count(change), 1);
    EXPECT_FALSE(network->enableInterProcessKVO()) << "the bracket is closed again";
}

} // namespace

} // namespace binder_test
