/*
 * Builds the inspector's pane widgets once and binds them again whenever another chat or
 * connection is to be shown. build() creates the controls and records in Texts which key each one
 * shows; bindTo() then clears the old bindings and observations and walks those lists with the new
 * objects. Editable values go through the two ZVBinder objects, plain labels are rewritten by the
 * refresh methods, and the lists of commands and highlights are handled by ZVInspectorListEditor
 * with its own observation. A replaced settings object causes a new binding, which is queued so
 * that no observation is destroyed during its own callback. The panes are made without a parent
 * and deleted by ZVInspectorPanes.
 */
#include "gui/windows/dialogs/ZVPropertiesPanelForms.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/observing/SDKVO.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/windows/views/ZVBinder.h"

#include <QAction>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The key under which a stored list entry keeps its text; textsOf() reads it and entriesOf()
// writes it.
const QString kContent = QStringLiteral("content");

QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Names and modes come from the server: never read as markup.
    label->setTextFormat(Qt::PlainText);
    // The values can be marked and copied with the mouse, but not edited.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QCheckBox *checkBox(const QString &title, QWidget *parent, QLayout *layout)
{
    auto *box = new QCheckBox(title, parent);
    layout->addWidget(box);
    return box;
}

} // namespace

// A control and the key it shows. Named, since the panes' texts hold lists
// of them.
namespace inspector_forms {
// Holds a plain pointer: the control belongs to its pane, so the lists must not be used once the
// panes are deleted. The two encoding pop-ups set combo to ItemData, because their value is the
// number stored with an entry and not its row; the other controls keep the default.
struct Bound
{
    QWidget *control;
    QString key;
    ZVBinder::ComboValue combo = ZVBinder::ComboValue::Index;
};
} // namespace inspector_forms

namespace {

using inspector_forms::Bound;

void bindAll(ZVBinder &binder, RBObservable *object, const std::vector<Bound> &controls)
{
    for (const Bound &bound : controls) {
        // Without an object the controls are disabled and left unbound. Nothing is unbound here,
        // so callers clear the binder first; otherwise a control would stay tied to the previous
        // object too.
        bound.control->setEnabled(object != nullptr);
        if (object)
            binder.bind(bound.control, object, bound.key, bound.combo);
    }
}

// The settings a channel and a query share: logging, sounds, counts and
// FiSH, with the key's field (returned).
ZVSecretField *addChatSettings(QWidget *view, QVBoxLayout *layout, std::vector<Bound> &bound)
{
    // Called once for the query pane and once for the channel's advanced pane. Each call makes its
    // own widgets and appends to the list it was given, so entries already in that list are kept.
    const std::pair<const char *, const char *> flags[] = {{"Do not log", "excludeFromLog"},
                                                           {"Mute sounds", "muteSounds"},
                                                           {"Show unread counts", "showCounts"},
                                                           {"Encrypt messages (FiSH)", "blowfishEnabled"}};
    for (const auto &[title, key] : flags)
        bound.push_back({checkBox(QString::fromUtf8(title), view, layout), QLatin1String(key)});
    auto *row = new QFormLayout;
    auto *fishKey = new ZVSecretField(view);
    row->addRow(QStringLiteral("FiSH key:"), fishKey);
    layout->addLayout(row);
    // The binding goes to the inner line edit, since ZVSecretField is only a frame around it and
    // has no text value of its own.
    bound.push_back({fishKey->lineEdit(), QStringLiteral("blowfishKey")});
    return fishKey;
}

QString networkName(const ZVAbstractConnection *connection)
{
    // Each link may be missing, a connection without a server or a server without a network; any
    // gap gives an empty name.
    const ZVAbstractServer *server = connection ? connection->server() : nullptr;
    const ZVAbstractNetwork *network = server ? server->network() : nullptr;
    return network ? network->name() : QString();
}

} // namespace

// --- secret field ---------------------------------------------------------------------------------

ZVSecretField::ZVSecretField(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_show(new QCheckBox(QStringLiteral("Show"), this))
{
    auto *layout = new QHBoxLayout(this);
    // Without margins of its own, the field lines up with the ordinary controls in the other form
    // rows.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_show);
    // Hidden from the start, which matches the unticked box. The box changes only how the text is
    // drawn; the text itself, and with it the bound value, stays the same.
    m_edit->setEchoMode(QLineEdit::Password);
    connect(m_show, &QCheckBox::toggled, this,
            [this](bool shown) { m_edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
}

// --- list editor ------------------------------------------------------------------------------------

ZVInspectorListEditor::ZVInspectorListEditor(QWidget *parent)
    : QWidget(parent), m_list(new QListWidget(this)), m_add(new QToolButton(this)), m_remove(new QToolButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    m_add->setText(QStringLiteral("+"));
    m_remove->setText(QStringLiteral("-"));
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_list->setMaximumHeight(110);
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::SelectedClicked);

    connect(m_add, &QToolButton::clicked, this, [this] {
        // An empty line until the user types into it (it is not stored).
        m_loading = true;
        auto *item = new QListWidgetItem(QString(), m_list);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        m_loading = false;
        m_list->setCurrentItem(item);
        // An in-place editor is opened only in a list that is on screen; in a hidden one the blank
        // line is just added and made current.
        if (m_list->isVisible())
            m_list->editItem(item);
    });
    connect(m_remove, &QToolButton::clicked, this, [this] {
        const QList<QListWidgetItem *> chosen = m_list->selectedItems();
        if (chosen.isEmpty())
            return;
        // Deleting a QListWidgetItem takes it out of its list but emits no itemChanged, so store()
        // has to be called here explicitly.
        qDeleteAll(chosen);
        store();
    });
    // Fires for finished edits and also for items set up by the code, hence the test of m_loading.
    connect(m_list, &QListWidget::itemChanged, this, [this] {
        if (!m_loading)
            store();
    });
    // Starts with no object, which leaves the editor disabled and empty until a real bind().
    bind(nullptr, QString());
}

ZVInspectorListEditor::~ZVInspectorListEditor() = default;

QAbstractButton *ZVInspectorListEditor::addButton() const { return m_add; }
QAbstractButton *ZVInspectorListEditor::removeButton() const { return m_remove; }

void ZVInspectorListEditor::bind(RBObservable *object, const QString &property)
{
    // The old observation goes first, so a change in the previous object can no longer reload the
    // list. The new object and property are stored before observing, because reload() reads them
    // from the members.
    m_observation.reset();
    m_object = object;
    m_property = property;
    setEnabled(object != nullptr);
    if (object)
        m_observation = SDKVO::observe(object, property, 0, [this](RBObservable *, const RBChange &) { reload(); });
    // Fills the list with the present entries, or just empties it when there is no object.
    reload();
}

// Gives every row, including blank ones still waiting for input; store() relies on this to notice
// them by their number.
QStringList ZVInspectorListEditor::texts() const
{
    QStringList out;
    for (int row = 0; row < m_list->count(); ++row)
        out.append(m_list->item(row)->text());
    return out;
}

QStringList ZVInspectorListEditor::textsOf(const QVariantList &entries)
{
    QStringList out;
    // Accepts both forms of entry, a map with the text under "content" and a bare string. A list
    // of {content: "a"} and "b" gives "a", "b".
    for (const QVariant &entry : entries)
        out.append(entry.typeId() == QMetaType::QVariantMap ? entry.toMap().value(kContent).toString()
                                                            : entry.toString());
    return out;
}

// The reverse of textsOf(), always writing maps. Blank lines are dropped, but trimming serves only
// that test: " a" is stored with its leading blank, while "  " disappears.
QVariantList ZVInspectorListEditor::entriesOf(const QStringList &texts)
{
    QVariantList out;
    for (const QString &text : texts)
        if (!text.trimmed().isEmpty())
            out.append(QVariantMap{{kContent, text}});
    return out;
}

void ZVInspectorListEditor::reload()
{
    // Each setFlags() below emits itemChanged. Without the flag, the first item of a stored list
    // of three would make store() write back a list of one.
    m_loading = true;
    m_list->clear();
    if (m_object) {
        for (const QString &text : textsOf(m_object->valueForKey(m_property).toList())) {
            auto *item = new QListWidgetItem(text, m_list);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
    }
    m_loading = false;
}

void ZVInspectorListEditor::store()
{
    if (!m_object)
        return;
    const QVariantList entries = entriesOf(texts());
    // An equal list is not written, so finishing an edit without a change causes no traffic.
    if (entries == m_object->valueForKey(m_property).toList()) {
        // Blank lines only: show the stored list again.
        if (texts().size() != entries.size())
            reload();
        return;
    }
    // The owner hands the new list to its agent twin itself.
    m_object->setValueForKey(m_property, entries);
}

// --- panes ------------------------------------------------------------------------------------------

struct ZVInspectorPanes::Texts
{
    // These labels are not bound to keys; refreshChatTexts() and refreshConnectionTexts() rewrite
    // them.
    QLabel *chatName = nullptr;
    QLabel *chatModes = nullptr;
    QLabel *queryName = nullptr;
    QLabel *network = nullptr;
    QLabel *server = nullptr;
    QLabel *nickname = nullptr;
    QLabel *userModes = nullptr;

    // The lists are split by the object they are bound to. chat and connection go to the chat and
    // the connection themselves, the three settings lists to the advancedSettings object of one or
    // the other.
    std::vector<Bound> chat;
    std::vector<Bound> chatSettings;
    std::vector<Bound> querySettings;
    std::vector<Bound> connection;
    std::vector<Bound> connectionSettings;
};

ZVInspectorPanes::ZVInspectorPanes(QObject *parent)
    : QObject(parent), m_texts(std::make_unique<Texts>()), m_chatBinder(std::make_unique<ZVBinder>()),
      m_connectionBinder(std::make_unique<ZVBinder>())
{
    // The order matters: bindTo() reaches for nearly every control build() makes. Binding to null
    // then leaves the bound controls disabled and the labels empty.
    build();
    bindTo(nullptr, nullptr);
}

ZVInspectorPanes::~ZVInspectorPanes()
{
    // Observations and bindings refer to the widgets, so they are dropped before the views are
    // deleted.
    m_chatObservations.clear();
    m_connectionObservations.clear();
    m_chatBinder->clear();
    m_connectionBinder->clear();
    // The inspector hands the views back unparented; they are ours.
    for (QWidget *view : views())
        delete view;
}

// Lists each pane once; the destructor deletes exactly these. A new pane has to be added here or
// it would leak, while the second names, such as channelAutoexec for channel2, must stay out or
// the same widget would be deleted twice.
QList<QWidget *> ZVInspectorPanes::views() const
{
    return {inspectNothing, query0,      query1,      channel0,    channel1,    channel2,
            channel3,       channel4,    channel5,    connection0, connectionI, connection1,
            connection2,    connection3, connection4, connection5};
}

// Makes the panes without a parent, since they move in and out of the inspector. The controls are
// children of their pane and go with it.
void ZVInspectorPanes::build()
{
    Texts &t = *m_texts;
    // Giving the view to the layout's constructor installs the layout on it, so each helper may be
    // called only once for a pane.
    auto form = [](QWidget *view) {
        auto *layout = new QFormLayout(view);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        return layout;
    };
    auto column = [](QWidget *view) {
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(8, 6, 8, 6);
        return layout;
    };

    inspectNothing = new QWidget;
    inspectNothing->setMinimumHeight(40);

    // Query.
    query0 = new QWidget;
    t.queryName = valueLabel(query0);
    form(query0)->addRow(QStringLiteral("Name:"), t.queryName);

    query1 = new QWidget;
    queryFishKey = addChatSettings(query1, column(query1), t.querySettings);

    // Channel.
    channel0 = new QWidget;
    {
        QFormLayout *layout = form(channel0);
        t.chatName = valueLabel(channel0);
        t.chatModes = valueLabel(channel0);
        channelEncodingPopup = new QComboBox(channel0);
        layout->addRow(QStringLiteral("Name:"), t.chatName);
        layout->addRow(QStringLiteral("Modes:"), t.chatModes);
        layout->addRow(QStringLiteral("Encoding:"), channelEncodingPopup);
        // Bound by the number kept with each entry. The entries come later, from
        // setEncodingsMenu(), which therefore binds again.
        t.chat.push_back({channelEncodingPopup, QStringLiteral("encoding"), ZVBinder::ComboValue::ItemData});
    }

    channel1 = new QWidget;
    topicField = new QLineEdit(channel1);
    column(channel1)->addWidget(topicField);
    t.chat.push_back({topicField, QStringLiteral("topic")});

    // One widget under two names: the pane as the panel sees it, and the typed pointer that
    // bindChat() uses. The editor itself is the pane here.
    channel2 = channelAutoexec = new ZVInspectorListEditor;
    channel3 = channelHighlights = new ZVInspectorListEditor;

    channel4 = new QWidget;
    {
        QVBoxLayout *layout = column(channel4);
        // Pairs of title and key; every row becomes a check box and an entry bound to the chat.
        // The order here is the order on screen.
        const std::pair<const char *, const char *> letters[] = {
            {"Invite only (+i)", "hasI"}, {"Moderated (+m)", "hasM"},
            {"No outside messages (+n)", "hasN"}, {"Private (+p)", "hasP"},
            {"Secret (+s)", "hasS"}, {"Only operators change the topic (+t)", "hasT"}};
        for (const auto &[title, key] : letters)
            t.chat.push_back({checkBox(QString::fromUtf8(title), channel4, layout), QLatin1String(key)});
        auto *rows = new QFormLayout;
        limitField = new QSpinBox(channel4);
        // The spin box holds its value inside this range, so a limit below 0 or above 999999
        // cannot be entered.
        limitField->setRange(0, 999999);
        keyField = new ZVSecretField(channel4);
        rows->addRow(QStringLiteral("User limit (+l):"), limitField);
        rows->addRow(QStringLiteral("Key (+k):"), keyField);
        layout->addLayout(rows);
        t.chat.push_back({limitField, QStringLiteral("limit")});
        t.chat.push_back({keyField->lineEdit(), QStringLiteral("key")});
    }

    channel5 = new QWidget;
    {
        QVBoxLayout *layout = column(channel5);
        // This assignment replaces the whole list, so it must come before addChatSettings(), which
        // appends. The other way round, the shared settings would lose their entries and stay
        // unbound. The braces are evaluated from left to right, which fixes the order of the
        // boxes.
        t.chatSettings = {{checkBox(QStringLiteral("Join when connected"), channel5, layout), QStringLiteral("autoJoin")},
                          {checkBox(QStringLiteral("Rejoin after a kick"), channel5, layout), QStringLiteral("autoRejoin")}};
        channelFishKey = addChatSettings(channel5, layout, t.chatSettings);
        banlistButton = new QPushButton(QStringLiteral("Ban List..."), channel5);
        layout->addWidget(banlistButton, 0, Qt::AlignLeft);
        // The panes only pass the click on as a signal; the controller decides which window to
        // open.
        connect(banlistButton, &QPushButton::clicked, this, &ZVInspectorPanes::banlistRequested);
    }

    // Connection.
    connection0 = new QWidget;
    {
        QFormLayout *layout = form(connection0);
        t.network = valueLabel(connection0);
        t.server = valueLabel(connection0);
        t.nickname = valueLabel(connection0);
        t.userModes = valueLabel(connection0);
        layout->addRow(QStringLiteral("Network:"), t.network);
        layout->addRow(QStringLiteral("Server:"), t.server);
        layout->addRow(QStringLiteral("Nickname:"), t.nickname);
        layout->addRow(QStringLiteral("Modes:"), t.userModes);
    }

    connectionI = new QWidget;
    {
        QFormLayout *layout = form(connectionI);
        identityButton = new QPushButton(connectionI);
        connectionEncodingPopup = new QComboBox(connectionI);
        joinDelayField = new QDoubleSpinBox(connectionI);
        // Together these allow 0.0 to 600.0 seconds in tenths, while the arrows move by half a
        // second: two steps up from 0 give 1.0 s.
        joinDelayField->setRange(0, 600);
        joinDelayField->setDecimals(1);
        joinDelayField->setSingleStep(0.5);
        joinDelayField->setSuffix(QStringLiteral(" s"));
        layout->addRow(QStringLiteral("Identity:"), identityButton);
        layout->addRow(QStringLiteral("Encoding:"), connectionEncodingPopup);
        layout->addRow(QStringLiteral("Join delay:"), joinDelayField);
        t.connection.push_back({connectionEncodingPopup, QStringLiteral("observableEncoding"), ZVBinder::ComboValue::ItemData});
        t.connection.push_back({joinDelayField, QStringLiteral("observableJoinDelay")});
        connect(identityButton, &QPushButton::clicked, this, &ZVInspectorPanes::identityButtonClicked);
    }

    connection2 = new QWidget;
    channelList = new QListWidget(connection2);
    channelList->setMaximumHeight(110);
    // The list only displays the channels, so its rows cannot be selected.
    channelList->setSelectionMode(QAbstractItemView::NoSelection);
    column(connection2)->addWidget(channelList);

    connection1 = connectionAutoexec = new ZVInspectorListEditor;
    connection3 = connectionHighlights = new ZVInspectorListEditor;

    connection4 = new QWidget;
    {
        QVBoxLayout *layout = column(connection4);
        // Some keys are the same as in the channel's modes, such as "hasI" and "hasS", but these
        // entries are bound to the connection, where the letters are user modes.
        const std::pair<const char *, const char *> letters[] = {{"Invisible (+i)", "hasI"},
                                                                 {"Receive wallops (+w)", "hasW"},
                                                                 {"Receive server notices (+s)", "hasS"},
                                                                 {"Hide my host (+x)", "hasX"}};
        for (const auto &[title, key] : letters)
            t.connection.push_back({checkBox(QString::fromUtf8(title), connection4, layout), QLatin1String(key)});
    }

    connection5 = new QWidget;
    {
        QVBoxLayout *layout = column(connection5);
        // The key names are shared with the channel settings, but the object differs: "autoJoin"
        // means joining there and connecting at start here.
        t.connectionSettings = {
            {checkBox(QStringLiteral("Connect at start"), connection5, layout), QStringLiteral("autoJoin")},
            {checkBox(QStringLiteral("Reconnect when disconnected"), connection5, layout), QStringLiteral("autoRejoin")},
            {checkBox(QStringLiteral("Do not log"), connection5, layout), QStringLiteral("excludeFromLog")},
            {checkBox(QStringLiteral("Mute sounds"), connection5, layout), QStringLiteral("muteSounds")},
            {checkBox(QStringLiteral("Show unread counts"), connection5, layout), QStringLiteral("showCounts")}};
        proxyButton = new QPushButton(QStringLiteral("Proxy..."), connection5);
        layout->addWidget(proxyButton, 0, Qt::AlignLeft);
        connect(proxyButton, &QPushButton::clicked, this, &ZVInspectorPanes::proxyRequested);
    }
}

void ZVInspectorPanes::setEncodingsMenu(QMenu *menu)
{
    for (QComboBox *popup : {channelEncodingPopup, connectionEncodingPopup}) {
        // The panel is narrow: the box shows a usual name in full and its
        // list the long ones, rather than the box widening the panel.
        popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        popup->setMinimumContentsLength(16);
        // Clearing and filling a combo box changes its current index and emits signals. Blocking
        // them keeps the refill from looking like a choice by the user to whatever listens, such
        // as a binding. The blocker ends with each pass of the loop, before bindTo() runs.
        const QSignalBlocker blocker(popup);
        popup->clear();
        // Without a menu the pop-up simply stays empty.
        if (!menu)
            continue;
        for (QAction *entry : menu->actions()) {
            // Separators are copied as well, which is one reason why a row number does not stand
            // for an encoding.
            if (entry->isSeparator())
                popup->insertSeparator(popup->count());
            else
                popup->addItem(entry->text(), QVariant::fromValue(entry->data().toULongLong()));
        }
        // The open list takes the width of its longest entry plus 8 pixels, for example 200 for an
        // entry of 192, however narrow the closed box is.
        popup->view()->setMinimumWidth(popup->view()->sizeHintForColumn(0) + 8);
    }
    // Show the bound values in the new entries.
    bindTo(m_chat, m_connection);
}

ZVAbstractChannel *ZVInspectorPanes::chat() const { return m_chat; }
ZVAbstractConnection *ZVInspectorPanes::connection() const { return m_connection; }

// Binds both halves again even when the objects are the same as before; setEncodingsMenu() depends
// on that. The members are set first because bindChat() and bindConnection() read them.
void ZVInspectorPanes::bindTo(ZVAbstractChannel *chat, ZVAbstractConnection *connection)
{
    m_chat = chat;
    m_connection = connection;
    bindChat();
    bindConnection();
}

void ZVInspectorPanes::bindChat()
{
    // This method runs again whenever the settings object changes, so everything from the previous
    // round is removed before anything is bound.
    m_chatObservations.clear();
    m_chatBinder->clear();
    ZVAbstractChannel *chat = m_chat;
    bindAll(*m_chatBinder, chat, m_texts->chat);
    ZVAbstractAdvancedSettings *settings = chat ? chat->advancedSettings() : nullptr;
    // Both settings lists are bound to the same object, whether the chat is a channel or a query;
    // which of the two panes the user sees depends on the loaded set.
    bindAll(*m_chatBinder, settings, m_texts->chatSettings);
    bindAll(*m_chatBinder, settings, m_texts->querySettings);
    // A query has no ban list, so a bound chat alone is not enough to enable the button.
    banlistButton->setEnabled(chat && chat->isChannel());
    channelAutoexec->bind(chat, QStringLiteral("autoexecDictionaries"));
    channelHighlights->bind(chat, QStringLiteral("highlightDictionaries"));
    if (chat) {
        // A new settings object comes whole from the agent: bind to it.
        m_chatObservations.push_back(SDKVO::observe(chat, QStringLiteral("advancedSettings"), 0,
                                                    [this](RBObservable *, const RBChange &) {
                                                        // Queued because bindChat() clears
                                                        // m_chatObservations, which holds the very
                                                        // observation making this call; run directly, it
                                                        // would destroy that observation in the middle of
                                                        // its callback. With this object as the context, Qt
                                                        // drops the pending call if the panes are deleted
                                                        // first.
                                                        QMetaObject::invokeMethod(this, [this] { bindChat(); },
                                                                                  Qt::QueuedConnection);
                                                    }));
        // These changes only rewrite labels and leave the observations alone, so they can be
        // handled at once without queuing.
        for (const char *key : {"name", "modes"})
            m_chatObservations.push_back(SDKVO::observe(chat, QLatin1String(key), 0,
                                                        [this](RBObservable *, const RBChange &) { refreshChatTexts(); }));
    }
    // Shows the present values, and empties the labels when no chat is bound.
    refreshChatTexts();
}

void ZVInspectorPanes::bindConnection()
{
    // Works like bindChat(), with its own binder and observations, so that a change in one half
    // leaves the bindings of the other untouched.
    m_connectionObservations.clear();
    m_connectionBinder->clear();
    ZVAbstractConnection *connection = m_connection;
    bindAll(*m_connectionBinder, connection, m_texts->connection);
    // A connection without a settings object gives null here, which disables this group of
    // controls while the connection's own controls stay usable.
    bindAll(*m_connectionBinder, connection ? connection->advancedSettings() : nullptr, m_texts->connectionSettings);
    identityButton->setEnabled(connection != nullptr);
    proxyButton->setEnabled(connection != nullptr);
    connectionAutoexec->bind(connection, QStringLiteral("autoexecDictionaries"));
    connectionHighlights->bind(connection, QStringLiteral("highlightDictionaries"));
    if (connection) {
        m_connectionObservations.push_back(SDKVO::observe(connection, QStringLiteral("advancedSettings"), 0,
                                                          [this](RBObservable *, const RBChange &) {
                                                              // Deferred for the same reason as in bindChat(): the
                                                              // rebinding clears the list that holds the calling
                                                              // observation.
                                                              QMetaObject::invokeMethod(
                                                                  this, [this] { bindConnection(); }, Qt::QueuedConnection);
                                                          }));
        // A change of any of these keys redraws all the connection's texts, the identity button
        // and the channel list; nothing is updated singly.
        for (const char *key : {"server", "nickname", "modes", "nextIdentity", "currentIdentity", "channels"})
            m_connectionObservations.push_back(
                SDKVO::observe(connection, QLatin1String(key), 0,
                               [this](RBObservable *, const RBChange &) { refreshConnectionTexts(); }));
    }
    refreshConnectionTexts();
}

void ZVInspectorPanes::refreshChatTexts()
{
    Texts &t = *m_texts;
    ZVAbstractChannel *chat = m_chat;
    t.chatName->setText(chat ? chat->name() : QString());
    // The same name goes to the query and the channel pane, so either is right when its set is
    // loaded.
    t.queryName->setText(chat ? chat->name() : QString());
    // The mode string shows a key only as "***".
    const QVariant modes = chat ? chat->valueForKey(QStringLiteral("modes")) : QVariant();
    // With no chat the variant is invalid, and toString() turns that into an empty text.
    t.chatModes->setText(modes.toString());
}

void ZVInspectorPanes::refreshConnectionTexts()
{
    Texts &t = *m_texts;
    ZVAbstractConnection *connection = m_connection;
    const ZVAbstractServer *server = connection ? connection->server() : nullptr;
    t.network->setText(networkName(connection));
    // Address and port are joined by a colon: "host" and 6667 give "host:6667". Without a server
    // the label is empty.
    t.server->setText(server ? QStringLiteral("%1:%2").arg(server->address()).arg(server->port()) : QString());
    t.nickname->setText(connection ? connection->nickname() : QString());
    t.userModes->setText(connection ? connection->modes() : QString());

    ZVAbstractSelfIdentity *identity = nullptr;
    // An identity waiting for the next connection is shown in preference to the current one, the
    // same rule pickIdentity() uses, so a new choice shows on the button before the user
    // reconnects.
    if (connection)
        identity = connection->nextIdentity() ? connection->nextIdentity() : connection->currentIdentity();
    identityButton->setText(identity ? ZCIdentityController::menuItemTitleForIdentity(identity) : QString());

    // The list is rebuilt from nothing each time, so channels that were left disappear. Queries
    // and null entries are skipped: two channels and one query give two rows.
    channelList->clear();
    if (connection)
        for (ZVAbstractChannel *chat : connection->channels())
            if (chat && chat->isChannel())
                channelList->addItem(chat->name());
}
