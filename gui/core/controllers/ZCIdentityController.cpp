/*
 * Fills a menu with the user's identities each time it is about to open, and passes on what is
 * picked. rebuildMenu() asks the selection source for a connection and ticks the identity that
 * connection uses, or offers a single default entry when there are no identities. A picked
 * identity goes to the window services, as does the request to edit the list. The menu can be
 * exchanged through setIdentityPicker(), which moves the rebuild on opening to the new one.
 */
#include "gui/core/controllers/ZCIdentityController.h"

#include "core/interface/drawing/RBImageTools.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/utilities/system/RBUserAccount.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVSelfIdentityUI.h"

#include <QAction>
#include <QComboBox>
#include <QLoggingCategory>
#include <QMenu>

Q_LOGGING_CATEGORY(lcIdentityPicker, "zerovan.identities")

namespace {

// One source shared by all instances. As a local static it is created on first use, so it can be
// set before a controller exists; until then it is empty, and rebuildMenu() ticks nothing.
ZCIdentityController::SelectionSource &selectionSource()
{
    static ZCIdentityController::SelectionSource source;
    return source;
}

constexpr int IconSide = 16;

} // namespace

ZCIdentityController::ZCIdentityController(QObject *parent) : ZVAbstractIdentityController(parent)
{
    setIdentityPicker(new QMenu);
}

// Deletes the menu that is set at the end, including one handed in from outside. The QPointer is
// null if that menu has already been destroyed, and the delete then does nothing.
ZCIdentityController::~ZCIdentityController() { delete m_identityPicker.data(); }

// The twins are created as ZVSelfIdentityUI, the type rebuildMenu() needs for showing an avatar.
std::optional<QList<ZVAbstractSelfIdentity *>> ZCIdentityController::replacementObjectsForIdentityDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractSelfIdentity>(dictionaries,
                                                        &ZVSelfIdentityUI::createCounterpartFromDictionary);
}

void ZCIdentityController::setIdentityPicker(QMenu *menu)
{
    if (m_identityPicker == menu)
        return;
    // Without this, opening the former menu would still rebuild the new one. Null is accepted as
    // the new menu and leaves the controller without one.
    if (m_identityPicker)
        disconnect(m_identityPicker, nullptr, this, nullptr);
    m_identityPicker = menu;
    if (menu)
        connect(menu, &QMenu::aboutToShow, this, &ZCIdentityController::rebuildMenu);
}

void ZCIdentityController::setSelectionSource(SelectionSource source) { selectionSource() = std::move(source); }

// A username "ann" with the nicknames "ann" and "ann_" gives "ann (ann, ann_)", and without
// nicknames just "ann".
QString ZCIdentityController::menuItemTitleForIdentity(const ZVAbstractSelfIdentity *identity)
{
    if (!identity)
        return QString();
    QStringList nicknames;
    for (const ZVAbstractNickCandidate *candidate : identity->candidates())
        nicknames.append(candidate ? candidate->nickname() : QString());
    if (nicknames.isEmpty())
        return identity->username();
    // Both values go into one arg() call, so a "%2" inside a username is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2)").arg(identity->username(), nicknames.join(QStringLiteral(", ")));
}

void ZCIdentityController::rebuildMenu()
{
    QMenu *menu = m_identityPicker;
    if (!menu)
        return;
    // The menu owns its actions, so clearing deletes them together with their connections, and no
    // entries pile up from one opening to the next.
    menu->clear();

    QString inUse;
    if (const SelectionSource &source = selectionSource()) {
        if (ZVAbstractConnection *connection = source()) {
            // The identity set for next time goes before the current one.
            ZVAbstractSelfIdentity *identity = connection->nextIdentity();
            if (!identity)
                identity = connection->currentIdentity();
            if (identity)
                inUse = identity->description();
        }
    }

    if (!identities().isEmpty()) {
        for (ZVAbstractSelfIdentity *identity : identities()) {
            QAction *item = menu->addAction(menuItemTitleForIdentity(identity));
            item->setShortcut(QKeySequence());
            if (auto *own = qobject_cast<ZVSelfIdentityUI *>(identity))
                item->setIcon(QIcon(QPixmap::fromImage(RBImageTools::thumbnailImage(own->avatar(), IconSide))));
            // Stored as a QObject pointer because pickIdentity() reads exactly that type back;
            // another pointer type here would come out as null there.
            item->setData(QVariant::fromValue<QObject *>(identity));
            // Identities are compared by description and not by address, so a different object
            // with the same description is ticked as well. The test for an empty text keeps
            // identities without a description from being ticked when none is in use.
            item->setProperty("tag", !inUse.isEmpty() && identity->description() == inUse ? 1 : 0);
            connect(item, &QAction::triggered, this, [this, item] { pickIdentity(item); });
        }
        // Runs before the separator and "Edit..." are added, so only identities become checkable.
        // A click flips the tick by itself, but the next opening sets it anew.
        for (QAction *item : menu->actions()) {
            item->setCheckable(true);
            item->setChecked(item->property("tag").toInt() == 1);
        }
    } else {
        QAction *item = menu->addAction(QStringLiteral("Default Identity (%1)").arg(RBUserAccount::loginName()));
        const QImage picture = QImage::fromData(ZVAbstractSelfIdentity::defaultAvatarData());
        item->setIcon(QIcon(QPixmap::fromImage(RBImageTools::thumbnailImage(picture, IconSide))));
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::triggered, this, [this, item] { pickDefaultIdentity(item); });
    }

    menu->addSeparator();
    QAction *edit = menu->addAction(QStringLiteral("Edit..."));
    connect(edit, &QAction::triggered, this, [this, menu] { editIdentities(menu); });
}

void ZCIdentityController::pickIdentity(QAction *item)
{
    // A missing action, or one without an identity in its data, gives null and ends the pick
    // below.
    auto *identity = item ? qobject_cast<ZVAbstractSelfIdentity *>(item->data().value<QObject *>()) : nullptr;
    ZCWindowServices *windows = ZCWindowServices::shared();
    // While the window services report an edited object for this editor, the pick is not passed to
    // the inspector.
    if (!identity || windows->editedObject(QStringLiteral("ZVNewConnectionEditor")))
        return;
    windows->inspectorPickIdentity(identity);
}

void ZCIdentityController::pickDefaultIdentity(QAction *item)
{
    // Picking the default entry is only logged; no connection or setting changes.
    qCInfo(lcIdentityPicker).noquote() << QStringLiteral("Picked default identity %1")
                                              .arg(item ? item->text() : QStringLiteral("(none)"));
}

void ZCIdentityController::editIdentities(QObject *sender)
{
    // A combo box goes back to its first entry, so that the one that led here does not stay
    // selected. The menu built above passes itself as sender and skips this step.
    if (auto *popup = qobject_cast<QComboBox *>(sender))
        popup->setCurrentIndex(0);
    ZCWindowServices::shared()->showPreferencesPane(QStringLiteral("Identities"));
}
