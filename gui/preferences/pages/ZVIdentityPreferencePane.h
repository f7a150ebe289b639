#pragma once
// The "Identities" page: the user's own identities (avatar, real name and
// user name) in the identity controller's order, the selected one's fields
// and its nickname candidates (nickname and services password). The page
// edits the front end's copies inside their directing bracket, so each
// edit reaches the agent; new identities and candidates are made by the
// agent and appear when its change arrives.
//
// An identity that an online connection uses now or next is not removed
// (an alert says which connection, or how many); the last identity stays.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTableView>

#include <memory>

class ZCIdentityController;
class ZVAbstractSelfIdentity;
class ZVBinder;
class ZVAvatarWell;
class ZVIdentityListModel;
class ZVCandidateTableModel;
class ZVKeyWatches;

class ZVIdentityPreferencePane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    ZVIdentityPreferencePane(const QString &label, const QString &category, QObject *parent = nullptr);
    ~ZVIdentityPreferencePane() override;

    ZCIdentityController *identityController() const;
    // The identity of the selected row; null for none.
    ZVAbstractSelfIdentity *selectedIdentity() const;

    // The buttons' actions.
    void addIdentity();
    void removeIdentity();
    void addCandidateObject();
    void removeCandidateObject();
    // The avatar from an image file (scaled to at most 128 x 128 and stored
    // as PNG); false when the file holds no readable image.
    bool setAvatarFromFile(const QString &path);

    // The connections that keep `identity` from being removed: online (not
    // disconnected) and using it now or next.
    static int onlineConnectionsUsing(const ZVAbstractSelfIdentity *identity, QString *firstNetworkName = nullptr);

    QListView *identitiesTableView() const { return m_identitiesTableView; }
    QTableView *candidatesTableView() const { return m_candidatesTableView; }
    QLineEdit *usernameField() const { return m_usernameField; }
    QLineEdit *realnameField() const { return m_realnameField; }
    QAbstractButton *removeIdentityButton() const { return m_removeIdentityButton; }

protected:
    QWidget *loadMainView() override;

private:
    void selectionChanged();
    void updateButtons();

    QPointer<QListView> m_identitiesTableView;
    QPointer<QTableView> m_candidatesTableView;
    QPointer<QLineEdit> m_usernameField;
    QPointer<QLineEdit> m_realnameField;
    QPointer<ZVAvatarWell> m_avatarWell;
    QPointer<QAbstractButton> m_addIdentityButton;
    QPointer<QAbstractButton> m_removeIdentityButton;
    QPointer<QAbstractButton> m_addCandidateButton;
    QPointer<QAbstractButton> m_removeCandidateButton;
    QPointer<QWidget> m_details;
    ZVIdentityListModel *m_identities = nullptr;
    ZVCandidateTableModel *m_candidates = nullptr;
    ZVBinder *m_binder = nullptr;
    std::unique_ptr<ZVKeyWatches> m_avatarWatches;
};
