/*
 * Drives the ignore list window and its two sheets, which are built on first use and then kept.
 * Adding works on a draft map: the sheet's controls write into it, accepting sends the mask and
 * network to the agent, and the answer names the filter that then receives the draft's values.
 * Editing has no draft, as each control writes straight to the filter held in m_edited. In both
 * sheets a checkbox carries its flag's key as object name, so one key list drives the widgets and
 * the stored values alike.
 */
#include "gui/core/people/ZVFilterListUI.h"

#include "core/interface/windows/RBAlert.h"
#include "core/model/buddies/ZVAbstractRuleController.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVFilterUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kFilterContentKey = QStringLiteral("content");
}

// The base class refreshes the footer only when pseudoPersons changes, and its constructor could
// not reach this override, so the starting text is set here.
ZVFilterListUI::ZVFilterListUI() : ZVPersonListControllerUI(StaticUUID, nullptr) { updateFooterString(); }

ZVFilterListUI *ZVFilterListUI::sharedFilterList()
{
    // Made on the first call, once, and not deleted here.
    static ZVFilterListUI *shared = new ZVFilterListUI;
    return shared;
}

std::optional<QList<ZVAbstractPseudoPerson *>> ZVFilterListUI::replacementObjectsForPseudoPersonDictionaries(
    const QVariantList &dictionaries)
{
    // This factory makes the entries ZVFilterUI objects, which the casts in addFilter and
    // editFilters depend on.
    return ZVCounterpart::twins<ZVAbstractPseudoPerson>(dictionaries, &ZVFilterUI::createCounterpartFromDictionary);
}

void ZVFilterListUI::updateFooterString()
{
    const qsizetype filters = pseudoPersons().size();
    // Each arg() fills the lowest marker left, so the count goes to %1 and the suffix from
    // plural() to %2.
    setFooterString(QStringLiteral("%1 Filter%2").arg(filters).arg(plural(filters)));
}

QVariantMap ZVFilterListUI::newTempFilter()
{
    // A wildcard in each part of nick!user@host, so a draft left unedited matches everyone on the
    // chosen network.
    QVariantMap values{{kFilterContentKey, QStringLiteral("*!*@*")}};
    // The flags are stored as explicit false because addFilter writes just the keys it finds in
    // the map.
    for (const QString &flag : ZVAbstractPseudoPerson::FlagKeys)
        values.insert(flag, false);
    return values;
}

void ZVFilterListUI::addFilter(const QVariantMap &values, const QString &networkUUID,
                               std::function<void(ZVFilterUI *)> added)
{
    // Without a connection to the agent's list the request is dropped and `added` is not called.
    ZVIPCProxy *twin = counterpart();
    if (!twin)
        return;
    // The answer comes later, when this list may be gone; the guarded pointer lets the callback
    // notice that.
    QPointer<ZVFilterListUI> self(this);
    twin->call("addPersonWithMask:onNetworkWithUUID:", {values.value(kFilterContentKey).toString(), networkUUID},
               [self, values, added = std::move(added)](const QVariant &answer) {
                   if (!self)
                       return;
                   // The agent's insertion of the filter arrived before its answer.
                   auto *filter = qobject_cast<ZVFilterUI *>(
                       ZVDirectory::sharedInstance()->objectWithID(answer.toString()));
                   // An answer that matches no object, or an object outside this list, ends here
                   // without calling `added`.
                   if (!filter || !self->pseudoPersons().contains(filter))
                       return;
                   // Only the mask and network went with the request, so the flags are set now.
                   // The map runs in key order and includes the content key, which rewrites the
                   // mask already sent.
                   for (auto it = values.cbegin(); it != values.cend(); ++it)
                       filter->setValueForKey(it.key(), it.value());
                   if (added)
                       added(filter);
               });
}

void ZVFilterListUI::endEditFilters()
{
    // The cache in this process is emptied even when the rule controller has no twin to pass the
    // call on to.
    if (ZVAbstractRuleController *rules = ruleController()) {
        rules->emptyRuleCache();
        if (ZVIPCProxy *twin = rules->counterpart())
            twin->call("emptyRuleCache");
    }
}

// makeSheet pairs titles and keys by position alone, so a changed order here would put a wrong
// label on a flag without any error.
QStringList ZVFilterListUI::flagTitles()
{
    // In the order of ZVAbstractPseudoPerson::FlagKeys.
    return {QStringLiteral("Public messages"), QStringLiteral("Private messages"), QStringLiteral("Other messages"),
            QStringLiteral("Highlights"),      QStringLiteral("Embedded media"),   QStringLiteral("CTCP requests"),
            QStringLiteral("DCC requests"),    QStringLiteral("Joins, parts and quits")};
}

// --- the window --------------------------------------------------------------------------------

void ZVFilterListUI::addControls(QWidget *window, QVBoxLayout *layout)
{
    auto *bar = new QHBoxLayout;
    // The outer lambda is used only while this method runs and may capture locals by reference;
    // the click handler outlives it and so copies the member pointer.
    const auto button = [&](const QString &name, const QString &title, void (ZVFilterListUI::*action)()) {
        auto *b = new QPushButton(title, window);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        bar->addWidget(b);
    };
    // qOverload<>() picks the addFilter without parameters, which opens the sheet, over the one
    // that sends the request.
    button(QStringLiteral("addButton"), QStringLiteral("Add..."), qOverload<>(&ZVFilterListUI::addFilter));
    button(QStringLiteral("editButton"), QStringLiteral("Edit..."), &ZVFilterListUI::editFilters);
    button(QStringLiteral("removeButton"), QStringLiteral("Remove"), &ZVFilterListUI::removeFilter);
    bar->addStretch(1);
    layout->addLayout(bar);
}

// Builds what both sheets share and hands the controls back through `mask` and `flags`, the boxes
// in FlagKeys order. The list window becomes the sheet's parent and owner, and window() builds it
// first if need be.
QDialog *ZVFilterListUI::makeSheet(const QString &name, QLineEdit *&mask, QList<QCheckBox *> &flags)
{
    auto *sheet = new QDialog(window());
    sheet->setObjectName(name);
    sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(sheet);
    auto *form = new QFormLayout;
    mask = new QLineEdit(sheet);
    mask->setObjectName(QStringLiteral("maskField"));
    form->addRow(QStringLiteral("Mask:"), mask);
    // The form has to stay the layout's first item: addFilter fetches it with itemAt(0) to insert
    // the network row.
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Allow:"), sheet));
    const QStringList titles = flagTitles();
    for (int i = 0; i < ZVAbstractPseudoPerson::FlagKeys.size(); ++i) {
        // value() gives an empty label, not an out-of-range access, when a key has no title.
        auto *box = new QCheckBox(titles.value(i), sheet);
        // The key is read back from this name by the toggled handlers and wherever the boxes are
        // filled.
        box->setObjectName(ZVAbstractPseudoPerson::FlagKeys.at(i));
        flags.append(box);
        layout->addWidget(box);
    }
    return sheet;
}

// --- adding ----------------------------------------------------------------------------------

void ZVFilterListUI::setTempFilter(const QVariantMap &values)
{
    m_tempFilter = values;
    showTempFilter();
}

void ZVFilterListUI::showTempFilter()
{
    if (!m_addSheet)
        return;
    // The handlers made in addFilter copy each change into m_tempFilter. Blocking the signals
    // keeps this fill one way, from the draft to the controls.
    const QSignalBlocker quiet(m_addMask);
    m_addMask->setText(m_tempFilter.value(kFilterContentKey).toString());
    for (QCheckBox *box : std::as_const(m_addFlags)) {
        const QSignalBlocker quietBox(box);
        box->setChecked(RBBoolValue(m_tempFilter.value(box->objectName())));
    }
}

void ZVFilterListUI::addFilter()
{
    QList<ZVAbstractNetwork *> networks;
    if (ZCConnectionController *connections = ZVUIGlobals::connectionController()) {
        for (ZVAbstractConnection *connection : connections->connections()) {
            // Connections without a server or network are passed over, so the alert below also
            // appears when connections exist but none of them has a network.
            ZVAbstractServer *server = connection ? connection->server() : nullptr;
            ZVAbstractNetwork *network = server ? server->network() : nullptr;
            // Several connections can share a network: two on A and one on B give the list A, B.
            if (network && !networks.contains(network))
                networks.append(network);
        }
    }
    if (networks.isEmpty()) {
        RBAlert alert;
        alert.messageText = QStringLiteral("No Connections");
        alert.informativeText =
            QStringLiteral("You need to add connections to Zerovan before you setup a new filter.");
        alert.buttons = {QStringLiteral("OK")};
        alert.runModal();
        return;
    }

    // Built and connected once; doing it on each opening would stack up handlers and add the same
    // filter several times.
    if (!m_addSheet) {
        m_addSheet = makeSheet(QStringLiteral("addFilterWindow"), m_addMask, m_addFlags);
        m_networkPopup = new QComboBox(m_addSheet);
        m_networkPopup->setObjectName(QStringLiteral("networkPopupButton"));
        // Row 0 places the network above the mask. The cast relies on makeSheet having added its
        // form first.
        static_cast<QFormLayout *>(m_addSheet->layout()->itemAt(0)->layout())
            ->insertRow(0, QStringLiteral("Network:"), m_networkPopup);
        // The draft follows each keystroke and toggle, so accepting the sheet needs no reading of
        // the controls.
        connect(m_addMask, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_tempFilter.insert(kFilterContentKey, text); });
        for (QCheckBox *box : std::as_const(m_addFlags))
            connect(box, &QCheckBox::toggled, this,
                    [this, box](bool on) { m_tempFilter.insert(box->objectName(), on); });
        auto *buttons = new QDialogButtonBox(m_addSheet);
        QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        QPushButton *add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        add->setObjectName(QStringLiteral("addButton"));
        add->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, [this] { endAddFilter(0); });
        connect(add, &QPushButton::clicked, this, [this] { endAddFilter(1); });
        // Closing the sheet any other way adds nothing.
        connect(m_addSheet, &QDialog::rejected, this, [this] { endAddFilter(0); });
        m_addSheet->layout()->addWidget(buttons);
    }

    // Refilled on each opening, since the connections may have changed. The description travels as
    // item data, which addNewFilterFromSheet sends as the network's UUID; a network lacking a name
    // or description is left out.
    m_networkPopup->clear();
    for (ZVAbstractNetwork *network : std::as_const(networks)) {
        if (!network->name().isEmpty() && !network->description().isEmpty())
            m_networkPopup->addItem(network->name(), network->description());
    }
    // Comes after the sheet is built so that its controls are filled, and replaces whatever a
    // cancelled sheet left in the draft.
    setTempFilter(newTempFilter());

    QWidget *list = window();
    // The sheet belongs to the list window, which may still be hidden when a filter is added from
    // elsewhere.
    if (!list->isVisible())
        list->show();
    list->raise();
    list->activateWindow();
    m_addSheet->open();
}

void ZVFilterListUI::endAddFilter(int tag)
{
    // Only a visible sheet can be ended, so a second click or a late signal cannot add the draft
    // twice.
    if (!m_addSheet || !m_addSheet->isVisible())
        return;
    if (QWidget *focus = m_addSheet->focusWidget())
        focus->clearFocus();
    m_addSheet->hide();
    if (tag == 1)
        addNewFilterFromSheet();
}

void ZVFilterListUI::addNewFilterFromSheet()
{
    const QString network = m_networkPopup ? m_networkPopup->currentData().toString() : QString();
    QPointer<ZVFilterListUI> self(this);
    // Selecting waits for the callback because the row exists only once the agent has inserted the
    // filter.
    addFilter(m_tempFilter, network, [self](ZVFilterUI *filter) {
        if (self)
            self->selectObject(filter);
    });
}

// --- editing and removing ----------------------------------------------------------------------

void ZVFilterListUI::editFilters()
{
    // With several rows selected, selectedObject() yields one of them, and only that filter is
    // edited.
    auto *filter = qobject_cast<ZVFilterUI *>(selectedObject());
    if (!filter)
        return;
    // The handlers below read m_edited instead of capturing `filter`, so one sheet serves each
    // filter in turn. As a QPointer it turns null if the filter is deleted while the sheet is
    // open, which the handlers check.
    m_edited = filter;
    if (!m_editSheet) {
        m_editSheet = makeSheet(QStringLiteral("editFilterWindow"), m_editMask, m_editFlags);
        // Each change goes to the filter at once (and so to the agent).
        connect(m_editMask, &QLineEdit::editingFinished, this, [this] {
            // editingFinished also fires when the field is left unchanged; the comparison keeps
            // the same mask from being set again.
            if (m_edited && m_edited->content() != m_editMask->text())
                m_edited->setValueForKey(kFilterContentKey, m_editMask->text());
        });
        for (QCheckBox *box : std::as_const(m_editFlags))
            connect(box, &QCheckBox::toggled, this, [this, box](bool on) {
                if (m_edited)
                    m_edited->setValueForKey(box->objectName(), on);
            });
        auto *buttons = new QDialogButtonBox(m_editSheet);
        QPushButton *done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
        done->setObjectName(QStringLiteral("doneButton"));
        connect(done, &QPushButton::clicked, this, &ZVFilterListUI::closeEditSheet);
        connect(m_editSheet, &QDialog::rejected, this, &ZVFilterListUI::closeEditSheet);
        m_editSheet->layout()->addWidget(buttons);
    }
    {
        const QSignalBlocker quiet(m_editMask);
        m_editMask->setText(filter->content());
    }
    for (QCheckBox *box : std::as_const(m_editFlags)) {
        // Unblocked, loading a box would fire toggled and write the value back to the filter.
        const QSignalBlocker quietBox(box);
        box->setChecked(RBBoolValue(filter->valueForKey(box->objectName())));
    }
    QWidget *list = window();
    if (!list->isVisible())
        list->show();
    list->raise();
    m_editSheet->open();
}

void ZVFilterListUI::closeEditSheet()
{
    if (!m_editSheet || !m_editSheet->isVisible())
        return;
    // A mask typed but not yet confirmed is taken too.
    if (m_edited && m_edited->content() != m_editMask->text() && !m_editMask->text().isEmpty())
        m_edited->setValueForKey(kFilterContentKey, m_editMask->text());
    m_editSheet->hide();
    m_edited = nullptr;
    // Comes last, so that rules cached from here on are built from the final mask and flags.
    endEditFilters();
}

void ZVFilterListUI::removeFilter()
{
    // Only asks the agent to remove the filter; the entry is not taken out of pseudoPersons here.
    if (ZVAbstractPseudoPerson *filter = selectedObject())
        filter->removeFromFilters();
}
