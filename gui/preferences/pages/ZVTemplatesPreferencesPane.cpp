/*
 * Builds a page of bound controls beside a live preview and carries changes of the chat look to
 * the open chats. Controls write settings, and the store's valueChanged signal comes back to
 * settingChanged, so a change made elsewhere takes the same path. That function marks m_changes,
 * brings the choosers in line and schedules the preview reload; the web view's pageReady then has
 * populateWebView add the sample lines. applyToAll works only while m_changes is set and clears
 * it, so the scheduled call and the question in willUnselect do not both load the chats for one
 * change.
 */
#include "gui/preferences/pages/ZVTemplatesPreferencesPane.h"

#include "core/shell/HMBundleInfo.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/chatview/ZVWebViewDelegate.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/windows/views/ZVBinder.h"
#include "gui/windows/logs/ZVRichLogWindow.h"
#include "gui/windows/dialogs/ZVPrompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Set in loadMainView and not in the constructor, so a pane whose view was never made is not found
// here. The QPointer turns null by itself when that pane is destroyed.
QPointer<ZVTemplatesPreferencesPane> s_sharedTemplatesPreferencesPane;

const QString kCurrentStyle = QStringLiteral("currentStyle");
const QString kCurrentVariant = QStringLiteral("currentVariant");
const QString kCurrentEmoticons = QStringLiteral("currentEmoticons");
// The address of the style and plug-in kit pages (information property list).
const QString kSDKKey = QStringLiteral("ZVSDKURL");

// The binder, the choosers and the valueChanged connection must all use this one store, or a
// change made in a control would not reach settingChanged.
RBUserDefaults *settings() { return ZVPreferencesController::shared()->localSDC(); }

// The setting's key is also the box's object name, so the box can be looked up by the setting it
// edits.
QCheckBox *boundCheck(ZVBinder *binder, const QString &text, const QString &key, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(key);
    binder->bind(box, key);
    return box;
}

// Each item carries its position as data: in the list of formats "None" is 0, "Short" is 1 and
// "Full" is 4.
QComboBox *styleCombo(const QStringList &styles, QWidget *parent, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (int i = 0; i < styles.size(); ++i)
        combo->addItem(styles.at(i), i);
    return combo;
}

} // namespace

ZVTemplatesPreferencesPane::ZVTemplatesPreferencesPane(const QString &label, const QString &category, QObject *parent)
    : ZVPreferencesPane(label, category, parent)
{
}

ZVTemplatesPreferencesPane::~ZVTemplatesPreferencesPane() = default;

void ZVTemplatesPreferencesPane::install()
{
    // The pane is made without a parent, so whoever asks for it through ZVPreferencesPane::make
    // has to see to its lifetime.
    registerPane(QStringLiteral("Styles"), [](const QString &label, const QString &category) -> ZVPreferencesPane * {
        return new ZVTemplatesPreferencesPane(label, category);
    });
}

ZVTemplatesPreferencesPane *ZVTemplatesPreferencesPane::sharedInstance() { return s_sharedTemplatesPreferencesPane.data(); }

ZVBaseWebView *ZVTemplatesPreferencesPane::webView() const { return m_webView; }
QComboBox *ZVTemplatesPreferencesPane::templateList() const { return m_templateList; }
QComboBox *ZVTemplatesPreferencesPane::variantList() const { return m_variantList; }
QComboBox *ZVTemplatesPreferencesPane::emoticonsList() const { return m_emoticonsList; }
QComboBox *ZVTemplatesPreferencesPane::fontSizes() const { return m_fontSizes; }

// The list is built on the first call and returned by reference, so testing each changed key
// against it costs no new list.
const QStringList &ZVTemplatesPreferencesPane::watchedKeys()
{
    // The timestamp controller's date and time styles and the emoticon set
    // change chat pages as much as the others do.
    static const QStringList keys = {
        QStringLiteral("fontSize"),        kCurrentVariant,
        QStringLiteral("emoticonsEnabled"), kCurrentEmoticons,
        QStringLiteral("styleTS"),         QStringLiteral("dateStyle"),
        QStringLiteral("timeStyle"),       QStringLiteral("enableGroup"),
        QStringLiteral("nickColoringEnabled"), QStringLiteral("embedMedia"),
        QStringLiteral("showBreaks"),      QStringLiteral("displayPrefix"),
        QStringLiteral("spotlightEnabled"), kCurrentStyle,
    };
    return keys;
}

QWidget *ZVTemplatesPreferencesPane::loadMainView()
{
    s_sharedTemplatesPreferencesPane = this;
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);

    auto *controls = new QWidget(page);
    auto *form = new QFormLayout(controls);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_binder = new ZVBinder(settings(), page);

    m_templateList = new QComboBox(controls);
    m_templateList->setObjectName(QStringLiteral("templateList"));
    form->addRow(QStringLiteral("Style:"), m_templateList);
    m_variantList = new QComboBox(controls);
    m_variantList->setObjectName(QStringLiteral("variantList"));
    m_variantLabel = new QLabel(QStringLiteral("Variant:"), controls);
    form->addRow(m_variantLabel, m_variantList);

    m_fontSizes = new QComboBox(controls);
    m_fontSizes->setObjectName(QStringLiteral("fontSizes"));
    // The item data is the size as text ("12" for 12), and ItemData makes the binding below go by
    // that data. A new size only has to be added to this list.
    for (int size : {9, 10, 11, 12, 13, 14, 16, 18, 20, 24})
        m_fontSizes->addItem(QString::number(size), QString::number(size));
    m_binder->bind(m_fontSizes, QStringLiteral("fontSize"), ZVBinder::ComboValue::ItemData);
    form->addRow(QStringLiteral("Font size:"), m_fontSizes);

    m_emoticonsList = new QComboBox(controls);
    m_emoticonsList->setObjectName(QStringLiteral("emoticonsList"));
    form->addRow(QStringLiteral("Emoticons:"), m_emoticonsList);
    form->addRow(QString(), boundCheck(m_binder, QStringLiteral("Show emoticons"), QStringLiteral("emoticonsEnabled"), controls));

    auto *timestamps = new QWidget(controls);
    auto *timestampRow = new QHBoxLayout(timestamps);
    timestampRow->setContentsMargins(0, 0, 0, 0);
    auto *timestampGroup = new QButtonGroup(timestamps);
    const QStringList timestampTitles = {QStringLiteral("None"), QStringLiteral("Standard"), QStringLiteral("Custom")};
    for (int i = 0; i < timestampTitles.size(); ++i) {
        auto *radio = new QRadioButton(timestampTitles.at(i), timestamps);
        // The button's id is its position, so "None" is 0, "Standard" is 1 and "Custom" is 2. The
        // group is bound to styleTS as a whole, and the test for 2 below depends on this order.
        timestampGroup->addButton(radio, i);
        timestampRow->addWidget(radio);
    }
    m_binder->bind(timestampGroup, QStringLiteral("styleTS"));
    form->addRow(QStringLiteral("Timestamps:"), timestamps);
    const QStringList formats = {QStringLiteral("None"), QStringLiteral("Short"), QStringLiteral("Medium"),
                                 QStringLiteral("Long"), QStringLiteral("Full")};
    QComboBox *dateStyle = styleCombo(formats, controls, QStringLiteral("dateStyle"));
    QComboBox *timeStyle = styleCombo(formats, controls, QStringLiteral("timeStyle"));
    m_binder->bind(dateStyle, QStringLiteral("dateStyle"));
    m_binder->bind(timeStyle, QStringLiteral("timeStyle"));
    form->addRow(QStringLiteral("Date:"), dateStyle);
    form->addRow(QStringLiteral("Time:"), timeStyle);
    const auto custom = [dateStyle, timeStyle, timestampGroup] {
        // With no button checked the id is -1, which leaves both format choosers disabled, as
        // "None" and "Standard" do.
        const bool on = timestampGroup->checkedId() == 2;
        dateStyle->setEnabled(on);
        timeStyle->setEnabled(on);
    };
    connect(timestampGroup, &QButtonGroup::idToggled, page, custom);
    // The group was bound before the connection above was made, so a button checked by the binding
    // did not run the lambda. This call sets the starting state.
    custom();

    for (const auto &[text, key] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Combine consecutive messages", "enableGroup"},
             {"Color nicknames", "nickColoringEnabled"},
             {"Show images and videos in chats", "embedMedia"},
             {"Mark where unread messages begin", "showBreaks"},
             {"Show nickname prefixes", "displayPrefix"},
             {"Highlight a person's messages on hover", "spotlightEnabled"},
         })
        form->addRow(QString(), boundCheck(m_binder, QLatin1String(text), QLatin1String(key), controls));

    const QString sdk = HMBundleInfo::stringForKey(kSDKKey);
    // Without an address in the property list the page simply has no button. The lambda keeps its
    // own copy of the address because the local one is gone by the time of a click.
    if (!sdk.isEmpty()) {
        auto *kit = new QPushButton(QStringLiteral("Style Kit"), controls);
        kit->setObjectName(QStringLiteral("gotoSDK"));
        connect(kit, &QPushButton::clicked, page, [sdk] { QDesktopServices::openUrl(QUrl(sdk)); });
        form->addRow(QString(), kit);
    }
    layout->addWidget(controls, 0);

    m_webView = new ZVBaseWebView(page);
    m_webView->setObjectName(QStringLiteral("webView"));
    // Small enough that the page fits a narrow window beside the controls.
    m_webView->setMinimumSize(200, 200);
    layout->addWidget(m_webView, 1);
    // This runs after each load of the preview, not just the first, because a newly loaded page
    // has no lines in it yet.
    connect(m_webView, &ZVBaseWebView::pageReady, this, [this] { populateWebView(); });

    fillStyles();
    fillEmoticons();
    // No reset here: opening the page must keep the variant the user chose earlier.
    updateStyleAfterChange(false);
    // activated comes only from a choice by the user, not from setCurrentIndex or a refill. Code
    // that moves this chooser therefore has to store the setting itself, as selectStyle does.
    connect(m_templateList, &QComboBox::activated, this, [this](int index) {
        writeSetting(kCurrentStyle, m_templateList->itemText(index));
    });
    connect(m_variantList, &QComboBox::activated, this, [this](int index) {
        writeSetting(kCurrentVariant, m_variantList->itemText(index));
    });
    connect(m_emoticonsList, &QComboBox::activated, this, [this](int index) {
        writeSetting(kCurrentEmoticons, m_emoticonsList->itemText(index));
    });
    // When the set of installed styles changes, the chooser is filled again and the current style
    // is looked up by name, since its position may have moved.
    connect(ZVStyleController::shared(), &ZVStyleController::arrayChanged, this, [this] { fillStyles(); });
    connect(ZVEmoticonsController::shared(), &ZVEmoticonsController::arrayChanged, this, [this] { fillEmoticons(); });
    // Connected last, so settings written while the page was being built do not count as changes.
    // The receiver is the pane and not the page, so the handler can run after the view is gone;
    // the functions it reaches test their widgets first.
    connect(settings(), &RBUserDefaults::valueChanged, this, [this](const QString &key) {
        if (watchedKeys().contains(key))
            settingChanged(key);
    });
    return page;
}

void ZVTemplatesPreferencesPane::writeSetting(const QString &key, const QVariant &value)
{
    if (!m_filling)
        settings()->setValue(key, value);
}

// A `current` that is not among the items gives index -1 from findText, which leaves the chooser
// without a choice instead of showing a wrong one. Filling with A and B while C is current shows
// an empty chooser, and the stored setting stays C.
void ZVTemplatesPreferencesPane::fill(QComboBox *combo, const QStringList &items, const QString &current)
{
    if (!combo)
        return;
    m_filling = true;
    combo->clear();
    combo->addItems(items);
    // Adding items to an empty combo box makes the first one current, so the wanted item has to be
    // chosen after they are in.
    combo->setCurrentIndex(combo->findText(current));
    m_filling = false;
}

void ZVTemplatesPreferencesPane::fillStyles()
{
    fill(m_templateList, ZVStyleController::shared()->styleNames(), ZVStyleController::currentStyleName());
}

void ZVTemplatesPreferencesPane::fillEmoticons()
{
    fill(m_emoticonsList, ZVEmoticonsController::shared()->setNames(), ZVEmoticonsController::currentSetName());
}

// The list comes from m_availableVariants and not from the style, so updateStyleAfterChange must
// have refreshed that member before this is called for a new style.
void ZVTemplatesPreferencesPane::fillVariants()
{
    if (!m_variantList)
        return;
    fill(m_variantList, m_availableVariants, ZVStyleController::variantName());
    m_variantList->setVisible(m_showVariants);
    m_variantLabel->setVisible(m_showVariants);
}

void ZVTemplatesPreferencesPane::settingChanged(const QString &key)
{
    // Set for every watched key, before the branches, because both willUnselect and the scheduled
    // call below depend on it.
    m_changes = true;
    if (key == kCurrentStyle) {
        m_filling = true;
        if (m_templateList)
            m_templateList->setCurrentIndex(m_templateList->findText(ZVStyleController::currentStyleName()));
        m_filling = false;
        // The variant stored for the old style may not exist in the new one, so the new style's
        // default replaces it. Storing that can bring this function in again with the variant's
        // key, which refills the variant chooser.
        updateStyleAfterChange(true);
    } else if (key == kCurrentVariant) {
        fillVariants();
    } else if (key == kCurrentEmoticons) {
        fillEmoticons();
    }
    // The reload is left to the scheduler so that it comes after this change is fully handled,
    // when the default variant of a new style is stored too.
    ZVDelayScheduler::shared()->schedule(this, 0, QStringLiteral("reload the style preview"), [this] { hardRecalculate(); });
    // A new style or font size is what the user wants to see in the chats
    // now: the open chats take it at once (with whatever else is pending),
    // and leaving the page has nothing left to ask.
    if (key == kCurrentStyle || key == QLatin1String("fontSize"))
        ZVDelayScheduler::shared()->schedule(this, 0, QStringLiteral("apply the style to the chats"), [this] {
            // Nothing when the page's question applied it in the meantime.
            if (m_changes)
                applyToAll();
        });
}

void ZVTemplatesPreferencesPane::updateStyleAfterChange(bool reset)
{
    const auto style = ZVStyleController::currentStyle();
    const QStringList variants = style->variants();
    // One variant leaves nothing to choose: a style with one hides the label and the chooser, a
    // style with three shows both.
    m_showVariants = variants.size() > 1;
    m_availableVariants = variants;
    const QString fallback = style->defaultVariant();
    // Stored before fillVariants runs, because that reads the current variant back to select it. A
    // style that names no default leaves the stored variant alone.
    if (reset && !fallback.isEmpty())
        settings()->setValue(kCurrentVariant, fallback);
    fillVariants();
}

// This only starts the load. The sample lines follow when the web view reports that its page is
// ready.
void ZVTemplatesPreferencesPane::hardRecalculate()
{
    if (m_webView)
        m_webView->loadStyleWithName(ZVStyleController::currentStyleName());
}

void ZVTemplatesPreferencesPane::selectStyle(const QString &pathOrName)
{
    // The styles are read again first, so that one installed a moment ago can be found in the
    // chooser.
    reloadData();
    // completeBaseName drops the folders and what follows the last dot, so "/a/Dark.1.ext" gives
    // "Dark.1".
    const QString name = QFileInfo(pathOrName).completeBaseName();
    if (!m_templateList)
        return;
    const int index = m_templateList->findText(name);
    // Moving the index from code emits no activated, so the setting is stored explicitly below.
    // When the name is already current, or unknown, no setting changes and nothing would reload
    // the preview, hence the direct call in the other branch.
    m_templateList->setCurrentIndex(index);
    // The setting follows the chooser (the preview reloads through it).
    if (index >= 0 && name != ZVStyleController::currentStyleName())
        settings()->setValue(kCurrentStyle, name);
    else
        selectionDidChange();
}

// The choosers are not touched here; the arrayChanged connections made in loadMainView fill them.
void ZVTemplatesPreferencesPane::reloadData()
{
    ZVStyleController::shared()->loadStyles();
    ZVEmoticonsController::shared()->loadEmoticons();
}

void ZVTemplatesPreferencesPane::populateWebView()
{
    // The keys are asked for as they are now, because pageReady arrives without a key event that
    // would have brought the known state up to date.
    populateWebView(QGuiApplication::queryKeyboardModifiers());
}

void ZVTemplatesPreferencesPane::populateWebView(Qt::KeyboardModifiers modifiers)
{
    if (!m_webView)
        return;
    ZVWebViewDelegate::shared()->initWebView(m_webView);
    const bool benchmark = modifiers & (Qt::ControlModifier | Qt::AltModifier);
    // With no sample lines to be had the list is empty, and the page is still told that loading
    // has finished.
    QVariantList lines = ZCController::shared()->demoLines(modifiers).value_or(QVariantList());
    QElapsedTimer timer;
    // Started after the samples were fetched, so the time covers preparing the records, appending
    // them and notifyLoaded, but not demoLines.
    timer.start();
    for (QVariant &line : lines) {
        // toMap returns a copy, so the altered record has to be put back into the list.
        QVariantMap record = line.toMap();
        record.insert(QStringLiteral("msgEmbedded"), false);
        line = record;
    }
    m_webView->appendMessages(lines);
    m_webView->notifyLoaded();
    // Nanoseconds to seconds: 1500000000 gives 1.5, shown as "1.50s".
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (benchmark)
        ZVPrompter::alert(QStringLiteral("%1 Benchmark: %2s")
                              .arg(ZVStyleController::currentStyleName())
                              .arg(seconds, 0, 'f', 2),
                          QStringLiteral("%1 lines loaded").arg(lines.size()), {QStringLiteral("OK")},
                          RBAlert::Style::Informational);
}

void ZVTemplatesPreferencesPane::willSelect()
{
    if (m_webView)
        m_webView->loadStyle();
    updateStyleAfterChange(false);
    // Cleared last, so leaving the page asks only about changes made from this moment on.
    m_changes = false;
}

void ZVTemplatesPreferencesPane::willUnselect()
{
    if (m_changes) {
        const int answer = ZVPrompter::alert(QLatin1String(ApplyQuestion),
                                             QStringLiteral("If you click \"No\", your changes will only be applied "
                                                            "to future chats."),
                                             {QStringLiteral("Yes"), QStringLiteral("No")});
        // The answer is the position of the button in the list above, so 0 is "Yes".
        if (answer == 0)
            applyToAll();
    }
    ZVPreferencesPane::willUnselect();
}

void ZVTemplatesPreferencesPane::applyToAll()
{
    if (!m_changes)
        return;
    // Cleared before the work starts, so a second call made meanwhile, or scheduled for the same
    // change, returns at once.
    m_changes = false;
    // The main window lets go of every page while they load again.
    ZCController *hub = ZCController::shared();
    // What is shown and selected is remembered here and put back at the end. These are plain
    // pointers, so nothing between here and there may delete a chat.
    const QList<ZVChannelUI *> displayed = hub->displayedChannels();
    ZVChannelUI *selected = hub->selectedChannel();
    hub->setSelectedChannel(nullptr);
    hub->setDisplayedChannels({});
    if (ZCConnectionController *connections = ZVUIGlobals::connectionController()) {
        for (ZVAbstractChannel *chat : connections->allChannels()) {
            // The cast gives null for a chat that is not a ZVChannelUI, and a chat without a page
            // has nothing to load again; both are passed over.
            auto *twin = qobject_cast<ZVChannelUI *>(chat);
            if (twin && twin->page())
                twin->didChangeBuffer(); // loads the page again
            // Queries and consoles have no topic to ask for.
            if (chat->isChannel() && !chat->isConsole() && !chat->isQuery())
                ZVCounterpart::callTwin(chat, "quietlyAskTopic");
        }
    }
    if (ZCHSController *hs = ZVUIGlobals::hsController())
        hs->reload();
    ZVLogViewer::reloadLogViewIfOpen();
    hub->setSelectedChannel(selected);
    // A list of ZVChannelUI pointers does not convert to the list of QObject pointers the setter
    // takes, so it is copied item by item, in the same order.
    QList<QObject *> restored;
    for (ZVChannelUI *chat : displayed)
        restored.append(chat);
    hub->setDisplayedChannels(restored);
}
