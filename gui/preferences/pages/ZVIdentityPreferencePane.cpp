/*
 * Edits the user's identities: a list on the left, and on the right the avatar, names and
 * nicknames of the selected one. Both lists are models that copy a mirrored list and reset when it
 * changes. Selecting an identity leads to selectionChanged, which points the field bindings, the
 * nickname table and the avatar at it. Additions and nickname removals are requests to the agent,
 * and the rows follow when the changed list comes back. The buttons are then set again from the
 * selection.
 */
#include "gui/preferences/pages/ZVIdentityPreferencePane.h"

#include "core/link/RBIndexSet.h"
#include "core/link/SDLinkException.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/people/ZVSelfIdentityUI.h"
#include "gui/windows/dialogs/ZVNetworkSetupModels.h"
#include "gui/windows/dialogs/ZVPrompter.h"
#include "gui/windows/views/ZVBinder.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The longest side, in pixels, of a stored avatar; larger pictures are scaled down to it in
// storeAvatar.
constexpr int AvatarSide = 128;
constexpr int RowIconSide = 32;

// Calls on a twin that cannot be sent are dropped: the lists change only
// when the agent's answer arrives.
template<class... Args>
void callTwin(ZVAbstractIPC *object, QByteArrayView selector, Args &&...args)
{
    // A null object is accepted, so callers can pass selectedIdentity() without checking it first.
    ZVIPCProxy *twin = object ? object->counterpart() : nullptr;
    if (!twin)
        return;
    try {
        twin->call(selector, std::forward<Args>(args)...);
    } catch (const SDLinkException &) {
    }
}

} // namespace

// --- the identity list ----------------------------------------------------------------

// Rows over the members of a mirrored list: reset whenever the list
// changes; the members are observed again one pass later (the list's own
// observer may be the caller).
template<class Base, class Item>
class ZVMirroredRows : public Base
{
public:
    explicit ZVMirroredRows(QObject *parent) : Base(parent) {}

    // Null for a row out of range, and also for a member that was deleted before the next reload,
    // since the rows hold QPointers.
    Item *itemAt(int row) const { return row >= 0 && row < m_items.size() ? m_items[row].data() : nullptr; }
    // The test of item inside the loop condition makes a null item give -1; otherwise it would
    // match the row of a deleted member.
    int rowOf(const Item *item) const
    {
        for (int row = 0; item && row < m_items.size(); ++row)
            if (m_items[row] == item)
                return row;
        return -1;
    }
    // A flat list: no row has children of its own.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }

protected:
    virtual QList<Item *> currentItems() const = 0;
    // Observes the list and its members (`changedRow` for a member's change).
    virtual void watch(ZVKeyWatches &watches) = 0;

    // Takes a fresh copy of the list between the two reset calls, so views never read rows while
    // they are being replaced.
    void reload()
    {
        this->beginResetModel();
        m_items.clear();
        for (Item *item : currentItems())
            m_items.append(item);
        this->endResetModel();
        // Several reloads in one pass of the event loop share a single queued renewal, which
        // observes whatever the rows are by then.
        if (m_rewatchPending)
            return;
        m_rewatchPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before watch() runs, so a reload from that point on can queue a renewal
                // of its own.
                m_rewatchPending = false;
                m_watches.clear();
                watch(m_watches);
            },
            Qt::QueuedConnection);
    }

    QList<QPointer<Item>> m_items;

private:
    ZVKeyWatches m_watches;
    bool m_rewatchPending = false;
};

class ZVIdentityListModel : public ZVMirroredRows<QAbstractListModel, ZVAbstractSelfIdentity>
{
public:
    // Calling reload here reaches this class's currentItems, because the base is complete and the
    // object already has this type. The base constructor could not make the call, as the function
    // is still pure there.
    explicit ZVIdentityListModel(QObject *parent) : ZVMirroredRows(parent) { reload(); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only an identity of the interface's own class has the text and picture shown here; a
        // deleted or other one leaves the row blank.
        auto *identity = qobject_cast<ZVSelfIdentityUI *>(itemAt(index.row()));
        if (!identity)
            return {};
        if (role == Qt::DisplayRole) {
            const QString top = identity->topText();
            return top.isEmpty() ? QStringLiteral("New Identity") : top;
        }
        if (role == Qt::DecorationRole) {
            const QImage avatar = identity->avatar();
            if (avatar.isNull())
                return {};
            // Keeps the proportions: a 128 by 64 avatar becomes 32 by 16.
            return QPixmap::fromImage(
                avatar.scaled(RowIconSide, RowIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        return {};
    }

protected:
    QList<ZVAbstractSelfIdentity *> currentItems() const override
    {
        // Without a controller the list is simply empty.
        ZCIdentityController *controller = ZVUIGlobals::identityController();
        return controller ? controller->identities() : QList<ZVAbstractSelfIdentity *>();
    }

    void watch(ZVKeyWatches &watches) override
    {
        watches.add(ZVUIGlobals::identityController(), {QStringLiteral("identities")}, [this] { reload(); });
        for (const QPointer<ZVAbstractSelfIdentity> &identity : std::as_const(m_items)) {
            ZVAbstractSelfIdentity *watched = identity.data();
            watches.add(watched, {QStringLiteral("username"), QStringLiteral("realname"), QStringLiteral("avatarData")},
                        [this, watched] {
                            // The row is looked up when the change arrives, not when the watch is
                            // made, as the member may have moved or left the list since.
                            const int row = rowOf(watched);
                            if (row >= 0)
                                Q_EMIT dataChanged(index(row), index(row));
                        });
        }
    }
};

// --- the candidates of one identity --------------------------------------------------------

class ZVCandidateTableModel : public ZVMirroredRows<QAbstractTableModel, ZVAbstractNickCandidate>
{
public:
    // ColumnCount is the number of columns, 2, and not a column itself. ZVCandidateDelegate uses
    // the plain number 1 for PasswordColumn, so the order must not change without it.
    enum Column { NicknameColumn, PasswordColumn, ColumnCount };

    explicit ZVCandidateTableModel(QObject *parent) : ZVMirroredRows(parent) {}

    // Reloads even for the same identity. A null identity empties the table.
    void setIdentity(ZVAbstractSelfIdentity *identity)
    {
        m_identity = identity;
        reload();
    }

    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const ZVAbstractNickCandidate *candidate = itemAt(index.row());
        if (!candidate || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        if (index.column() == NicknameColumn)
            return candidate->nickname();
        // The services password is never shown as text.
        if (role == Qt::EditRole)
            return candidate->nickserv();
        // One bullet for each character, so a password of 8 characters shows 8 bullets and an
        // empty one shows nothing.
        return QString(candidate->nickserv().size(), QChar(0x2022));
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        ZVAbstractNickCandidate *candidate = itemAt(index.row());
        if (!candidate || role != Qt::EditRole)
            return false;
        // A candidate sends its changes to its twin by itself.
        if (index.column() == NicknameColumn)
            candidate->setNickname(value.toString().trimmed());
        else
            candidate->setNickserv(value.toString());
        // No dataChanged is sent from here; the row is refreshed by the watch on the candidate's
        // two keys.
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        return itemAt(index.row()) ? flags | Qt::ItemIsEditable : flags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The row numbers and the other roles stay with the base class.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return section == NicknameColumn ? QStringLiteral("Nickname") : QStringLiteral("NickServ Password");
    }

protected:
    QList<ZVAbstractNickCandidate *> currentItems() const override
    {
        return m_identity ? m_identity->candidates() : QList<ZVAbstractNickCandidate *>();
    }

    void watch(ZVKeyWatches &watches) override
    {
        if (!m_identity)
            return;
        // The candidate list itself is observed as well as its members: a change of the list
        // resets the rows, while a change in one candidate only repaints its row.
        watches.add(m_identity, {QStringLiteral("candidates")}, [this] { reload(); });
        for (const QPointer<ZVAbstractNickCandidate> &candidate : std::as_const(m_items)) {
            ZVAbstractNickCandidate *watched = candidate.data();
            watches.add(watched, {QStringLiteral("nickname"), QStringLiteral("nickserv")}, [this, watched] {
                const int row = rowOf(watched);
                if (row >= 0)
                    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
            });
        }
    }

private:
    QPointer<ZVAbstractSelfIdentity> m_identity;
};

// The password column's editor hides what is typed.
class ZVCandidateDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only the password column is hidden. The cast gives null for an editor that is not a line
        // edit, which is then returned as it is.
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && index.column() == 1)
            line->setEchoMode(QLineEdit::Password);
        return editor;
    }
};

// --- the avatar well -----------------------------------------------------------------------

// Shows the avatar; a click asks for an image file, a dropped image file or
// image takes its place.
class ZVAvatarWell : public QLabel
{
    Q_OBJECT
public:
    explicit ZVAvatarWell(QWidget *parent) : QLabel(parent)
    {
        setAcceptDrops(true);
        // The picture is scaled to fit 64 by 64, which leaves 4 pixels on each side for the frame.
        setFixedSize(72, 72);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        setToolTip(QStringLiteral("Click or drop a picture to change the avatar"));
    }

    void showAvatar(const QImage &avatar)
    {
        // An identity without an avatar gets an empty pixmap, which removes the previous
        // identity's picture.
        setPixmap(avatar.isNull() ? QPixmap()
                                  : QPixmap::fromImage(avatar.scaled(64, 64, Qt::KeepAspectRatio,
                                                                     Qt::SmoothTransformation)));
    }

Q_SIGNALS:
    void clicked();
    void fileDropped(const QString &path);
    void imageDropped(const QImage &image);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Counts only when the button is let go inside the well, so a press can be called off by
        // moving away first.
        if (isEnabled() && rect().contains(event->position().toPoint()))
            Q_EMIT clicked();
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Accepts just what dropEvent can use, so the pointer shows during the drag whether a drop
        // will do anything.
        if (isEnabled() && (event->mimeData()->hasImage() || !droppedFile(event->mimeData()).isEmpty()))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *data = event->mimeData();
        // Image data goes before a file when the drag carries both, as one from a browser may.
        if (data->hasImage())
            Q_EMIT imageDropped(qvariant_cast<QImage>(data->imageData()));
        else if (const QString path = droppedFile(data); !path.isEmpty())
            Q_EMIT fileDropped(path);
        else
            return;
        event->acceptProposedAction();
    }

private:
    static QString droppedFile(const QMimeData *data)
    {
        // Exactly one local file is wanted; two files or a web address give an empty path, which
        // counts as no file.
        const QList<QUrl> urls = data->urls();
        return urls.size() == 1 && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
    }
};

// --- the pane -------------------------------------------------------------------------------

namespace {

// Scales the picture if needed, encodes it as PNG and sets it on the identity. False means that
// nothing was changed: no identity, an unreadable picture or a failed encoding.
bool storeAvatar(ZVAbstractSelfIdentity *identity, QImage image)
{
    if (!identity || image.isNull())
        return false;
    // Shrinks but never enlarges: 256 by 128 becomes 128 by 64, while 64 by 64 stays as it is.
    if (image.width() > AvatarSide || image.height() > AvatarSide)
        image = image.scaled(AvatarSide, AvatarSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    // The bracket is opened only when the identity is not already passing its changes on, and
    // closed only if it was opened here, so a state set up by a caller is left as it was.
    const bool bracket = !identity->enableInterProcessKVO();
    if (bracket)
        identity->startDirectingKVOCommunication();
    identity->setAvatarData(png);
    if (bracket)
        identity->stopDirectingKVOCommunication();
    return true;
}

} // namespace

ZVIdentityPreferencePane::ZVIdentityPreferencePane(const QString &label, const QString &category, QObject *parent)
    : ZVPreferencesPane(label, category, parent), m_avatarWatches(std::make_unique<ZVKeyWatches>())
{
}

ZVIdentityPreferencePane::~ZVIdentityPreferencePane() = default;

ZCIdentityController *ZVIdentityPreferencePane::identityController() const
{
    return ZVUIGlobals::identityController();
}

// The selection gives only a row, which is looked up in the controller's own list. Null without a
// view, a controller or a selection, or when the row is past the end of the list.
ZVAbstractSelfIdentity *ZVIdentityPreferencePane::selectedIdentity() const
{
    ZCIdentityController *controller = identityController();
    if (!controller || !m_identitiesTableView)
        return nullptr;
    const QModelIndexList rows = m_identitiesTableView->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return nullptr;
    const int row = rows.first().row();
    const QList<ZVAbstractSelfIdentity *> &identities = controller->identities();
    return row >= 0 && row < identities.size() ? identities[row] : nullptr;
}

QWidget *ZVIdentityPreferencePane::loadMainView()
{
    auto *view = new QWidget;
    auto *layout = new QHBoxLayout(view);

    auto smallButton = [view](const QString &text, const QString &tip) {
        auto *button = new QPushButton(text, view);
        button->setToolTip(tip);
        button->setFixedWidth(32);
        return button;
    };

    // The list with its buttons.
    auto *listColumn = new QVBoxLayout;
    // Both models belong to the view and go away with it.
    m_identities = new ZVIdentityListModel(view);
    m_identitiesTableView = new QListView(view);
    m_identitiesTableView->setModel(m_identities);
    m_identitiesTableView->setIconSize(QSize(RowIconSide, RowIconSide));
    m_identitiesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_identitiesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_identitiesTableView->setMinimumWidth(200);
    listColumn->addWidget(m_identitiesTableView, 1);
    auto *listButtons = new QHBoxLayout;
    m_addIdentityButton = smallButton(QStringLiteral("+"), QStringLiteral("Add an identity"));
    m_removeIdentityButton = smallButton(QStringLiteral("-"), QStringLiteral("Remove the selected identity"));
    listButtons->addWidget(m_addIdentityButton);
    listButtons->addWidget(m_removeIdentityButton);
    listButtons->addStretch(1);
    listColumn->addLayout(listButtons);
    layout->addLayout(listColumn);

    // The selected identity.
    m_details = new QWidget(view);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    m_avatarWell = new ZVAvatarWell(m_details);
    form->addRow(QStringLiteral("Avatar:"), m_avatarWell);
    m_usernameField = new QLineEdit(m_details);
    m_realnameField = new QLineEdit(m_details);
    form->addRow(QStringLiteral("User name:"), m_usernameField);
    form->addRow(QStringLiteral("Real name:"), m_realnameField);
    details->addLayout(form);
    details->addWidget(new QLabel(QStringLiteral("Nicknames:"), m_details));
    m_candidates = new ZVCandidateTableModel(view);
    m_candidatesTableView = new QTableView(m_details);
    m_candidatesTableView->setModel(m_candidates);
    m_candidatesTableView->setItemDelegate(new ZVCandidateDelegate(m_candidatesTableView));
    m_candidatesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_candidatesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_candidatesTableView->verticalHeader()->hide();
    m_candidatesTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    details->addWidget(m_candidatesTableView, 1);
    auto *candidateButtons = new QHBoxLayout;
    m_addCandidateButton = smallButton(QStringLiteral("+"), QStringLiteral("Add a nickname"));
    m_removeCandidateButton = smallButton(QStringLiteral("-"), QStringLiteral("Remove the selected nickname"));
    candidateButtons->addWidget(m_addCandidateButton);
    candidateButtons->addWidget(m_removeCandidateButton);
    candidateButtons->addStretch(1);
    details->addLayout(candidateButtons);
    layout->addWidget(m_details, 1);

    m_binder = new ZVBinder(view);
    connect(m_addIdentityButton, &QAbstractButton::clicked, this, &ZVIdentityPreferencePane::addIdentity);
    connect(m_removeIdentityButton, &QAbstractButton::clicked, this, &ZVIdentityPreferencePane::removeIdentity);
    connect(m_addCandidateButton, &QAbstractButton::clicked, this, &ZVIdentityPreferencePane::addCandidateObject);
    connect(m_removeCandidateButton, &QAbstractButton::clicked, this,
            &ZVIdentityPreferencePane::removeCandidateObject);
    connect(m_avatarWell, &ZVAvatarWell::clicked, this, [this] {
        const std::optional<QString> path = ZVPrompter::chooseFile(
            QStringLiteral("Choose a picture"), QString(),
            {QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.webp)")});
        // No value means the user cancelled, and the avatar stays.
        if (path)
            setAvatarFromFile(*path);
    });
    connect(m_avatarWell, &ZVAvatarWell::fileDropped, this, &ZVIdentityPreferencePane::setAvatarFromFile);
    connect(m_avatarWell, &ZVAvatarWell::imageDropped, this,
            [this](const QImage &image) { storeAvatar(selectedIdentity(), image); });
    // Connected after setModel, because that call gives the view a new selection model and a
    // connection to an earlier one would be lost.
    connect(m_identitiesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVIdentityPreferencePane::selectionChanged);
    // A new list keeps the selected identity selected when it is still there.
    auto kept = std::make_shared<QPointer<ZVAbstractSelfIdentity>>();
    connect(m_identities, &QAbstractItemModel::modelAboutToBeReset, this,
            [this, kept] { *kept = selectedIdentity(); });
    connect(m_identities, &QAbstractItemModel::modelReset, this, [this, kept] {
        const int row = m_identities->rowOf(kept->data());
        if (row >= 0)
            m_identitiesTableView->setCurrentIndex(m_identities->index(row));
        // Called directly because a reset clears the selection without a selectionChanged signal,
        // and the details would go on showing the old identity.
        selectionChanged();
    });
    // The same holds for the nicknames: after a reset nothing is selected, and only this
    // connection turns the remove button off.
    connect(m_candidates, &QAbstractItemModel::modelReset, this, &ZVIdentityPreferencePane::updateButtons);
    connect(m_candidatesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVIdentityPreferencePane::updateButtons);
    if (m_identities->rowCount() > 0)
        m_identitiesTableView->setCurrentIndex(m_identities->index(0));
    // With an empty list no row is selected and no signal comes, so this call is what empties and
    // disables the details.
    selectionChanged();
    return view;
}

// Points everything on the right side at the selected identity, or clears it when there is none.
void ZVIdentityPreferencePane::selectionChanged()
{
    if (!m_binder)
        return;
    ZVAbstractSelfIdentity *identity = selectedIdentity();
    // The old bindings go first. Otherwise emptying the fields below, or loading the next
    // identity's names, could be taken as an edit of the identity just left.
    m_binder->clear();
    m_candidates->setIdentity(identity);
    if (identity) {
        m_binder->bind(m_usernameField, identity, QStringLiteral("username"));
        m_binder->bind(m_realnameField, identity, QStringLiteral("realname"));
    } else {
        m_usernameField->clear();
        m_realnameField->clear();
    }
    auto *shown = qobject_cast<ZVSelfIdentityUI *>(identity);
    m_avatarWell->showAvatar(shown ? shown->avatar() : QImage());
    // The avatar follows the identity's picture.
    m_avatarWatches->clear();
    if (shown)
        m_avatarWatches->add(shown, {QStringLiteral("avatarData")}, [this, guard = QPointer<ZVSelfIdentityUI>(shown)] {
            // The identity may have been deleted or another one selected by the time the change
            // arrives; its picture must not replace the one now shown.
            if (guard && m_avatarWell && guard == selectedIdentity())
                m_avatarWell->showAvatar(guard->avatar());
        });
    updateButtons();
}

// Works out every state from the selection as it is now, so it can be called after any change and
// in any order.
void ZVIdentityPreferencePane::updateButtons()
{
    if (!m_details)
        return;
    ZVAbstractSelfIdentity *identity = selectedIdentity();
    ZCIdentityController *controller = identityController();
    m_details->setEnabled(identity);
    // The last identity cannot be removed, so there have to be at least two.
    m_removeIdentityButton->setEnabled(identity && controller && controller->identities().size() > 1);
    const bool candidate = !m_candidatesTableView->selectionModel()->selectedRows().isEmpty();
    m_removeCandidateButton->setEnabled(identity && candidate);
}

void ZVIdentityPreferencePane::addIdentity()
{
    // The answer can come after the page or its view has been destroyed; the guarded pointers are
    // tested before anything is touched.
    QPointer<ZVIdentityPreferencePane> self(this);
    // The agent answers after its list change has reached this side: the new
    // identity is the last row by then.
    ZVUIGlobals::sendToAgent("newSelfIdentity", {}, [self](const QVariant &) {
        if (!self || !self->m_identitiesTableView || !self->m_identities)
            return;
        // With three rows the new one is row 2. An empty list gives -1 and selects nothing.
        const int last = self->m_identities->rowCount() - 1;
        if (last >= 0)
            self->m_identitiesTableView->setCurrentIndex(self->m_identities->index(last));
    });
}

// Counts the connections that are not disconnected, so one still being set up counts too. The name
// is written for the first match only: it is empty if that connection has no network, and
// untouched when the result is 0.
int ZVIdentityPreferencePane::onlineConnectionsUsing(const ZVAbstractSelfIdentity *identity,
                                                     QString *firstNetworkName)
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    if (!identity || !connections)
        return 0;
    const QString id = identity->description();
    // Identities are compared by their description and not by address, so a different object with
    // the same description counts as the same identity.
    auto uses = [&id](const ZVAbstractSelfIdentity *other) { return other && other->description() == id; };
    int count = 0;
    for (const ZVAbstractConnection *connection : connections->connections()) {
        if (!connection || connection->status() == ZVStatusDisconnected)
            continue;
        // The next identity counts as well as the current one, as a connection may be about to
        // switch to it. A connection using it for both is still counted once.
        if (!uses(connection->currentIdentity()) && !uses(connection->nextIdentity()))
            continue;
        if (++count == 1 && firstNetworkName) {
            const ZVAbstractServer *server = connection->server();
            const ZVAbstractNetwork *network = server ? server->network() : nullptr;
            *firstNetworkName = network ? network->name() : QString();
        }
    }
    return count;
}

void ZVIdentityPreferencePane::removeIdentity()
{
    ZVAbstractSelfIdentity *identity = selectedIdentity();
    ZCIdentityController *controller = identityController();
    // Repeats the rule of the remove button, so a call from elsewhere cannot take the last
    // identity either.
    if (!identity || !controller || controller->identities().size() <= 1)
        return;
    QString network;
    const int online = onlineConnectionsUsing(identity, &network);
    if (online > 0) {
        // One connection is named by its network, while several are given as a number, such as "3
        // online connections"; network is therefore used only when online is 1.
        const QString message =
            online == 1
                ? QStringLiteral("The connection \"%1\" is currently using this identity. Please either disconnect it "
                                 "or switch identities before deleting it.")
                      .arg(network)
                : QStringLiteral("%1 online connections are using this identity. Please either disconnect them or "
                                 "switch identities before deleting it.")
                      .arg(online);
        ZVPrompter::alert(QStringLiteral("This identity is in use."), message, {QStringLiteral("OK")});
        return;
    }
    // The removal reaches the agent as a change of the list.
    controller->startDirectingKVOCommunication();
    controller->removeIdentity(identity);
    controller->stopDirectingKVOCommunication();
}

// Without a selected identity nothing is sent. The table is not touched here: the new row appears
// when the watch on the candidates reports the longer list.
void ZVIdentityPreferencePane::addCandidateObject()
{
    // The agent appends a default candidate, which comes back as a change.
    callTwin(selectedIdentity(), "newCandidate", QVariantList(), [](const QVariant &) {});
}

void ZVIdentityPreferencePane::removeCandidateObject()
{
    if (!m_candidatesTableView)
        return;
    const QModelIndexList rows = m_candidatesTableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() < 0)
        return;
    RBIndexSet row;
    // The table row can serve as the index in the identity's list because the model copies the
    // candidates in order and leaves none out.
    row.addIndex(quint64(rows.first().row()));
    callTwin(selectedIdentity(), "removeCandidateDictionariesAtIndexes:", QVariantList{QVariant::fromValue(row)});
}

// False when the file cannot be read as an image, as the null image is then turned down by
// storeAvatar, or when no identity is selected.
bool ZVIdentityPreferencePane::setAvatarFromFile(const QString &path)
{
    QImageReader reader(path);
    // Applies the rotation noted in the file, so a photograph taken with the camera turned is
    // stored upright; the PNG made from it holds the turned pixels.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    return storeAvatar(selectedIdentity(), image);
}

#include "ZVIdentityPreferencePane.moc"
