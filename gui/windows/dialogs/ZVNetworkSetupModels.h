#pragma once
// The lists of the new connection sheet: the networks the picker offers (in
// picker order: importance first, then name ignoring case, narrowed by the
// filter text) and the servers of the network being set up.

#include "core/model/directory/ZVAbstractServer.h"
#include "gui/core/counterparts/ZVNetworkUI.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <functional>

#include "core/utilities/observing/RBObservable.h"

// Observations of model keys (the mirrored lists announce their changes to
// key observers only), ended together.
class ZVKeyWatches
{
public:
    ZVKeyWatches() = default;
    ZVKeyWatches(const ZVKeyWatches &) = delete;
    ZVKeyWatches &operator=(const ZVKeyWatches &) = delete;
    ~ZVKeyWatches() { clear(); }

    void add(RBObservable *object, const QStringList &keys, const std::function<void()> &changed);
    void clear();

private:
    struct Entry
    {
        QPointer<RBObservable> object;
        quint64 id = 0;
    };
    QList<Entry> m_entries;
};


// The sheet's own copy of the network list (`networks`).
class ZVNetworkListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { DescriptionRole = Qt::UserRole + 40 };

    explicit ZVNetworkListModel(QObject *parent = nullptr);

    QList<ZVNetworkUI *> networks() const;
    void setNetworks(const QList<ZVNetworkUI *> &networks);
    void insertNetwork(int position, ZVNetworkUI *network);
    void removeNetwork(ZVNetworkUI *network);
    ZVNetworkUI *networkAt(int row) const;
    int rowOf(const ZVNetworkUI *network) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    // Observes every network and its servers again (after the pass that
    // changed them: an observer is not ended while it is being called).
    void rewatch();
    void changed(ZVNetworkUI *network);
    void dropGone();

    QList<QPointer<ZVNetworkUI>> m_networks;
    ZVKeyWatches m_watches;
    bool m_rewatchPending = false;
};

// The picker's order and filter over the sheet's list.
class ZVNetworkPickerOrder : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ZVNetworkPickerOrder(ZVNetworkListModel *source, QObject *parent = nullptr);

    // Networks whose name or server addresses hold the text (ignoring case);
    // an empty filter keeps all.
    QString filterText() const { return m_filter; }
    void setFilterText(const QString &text);

    ZVNetworkUI *networkAt(int row) const;
    int rowOf(const ZVNetworkUI *network) const;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override;

private:
    ZVNetworkListModel *m_source;
    QString m_filter;
};

// Draws a picker entry: the top text in bold above the servers' summary.
class ZVNetworkItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The servers of one network: address, port, secure connection, password.
// Edits go to the servers themselves; they reach the agent while the sheet
// edits their network.
class ZVServerTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { AddressColumn, PortColumn, SecureColumn, PasswordColumn, ColumnCount };

    explicit ZVServerTableModel(QObject *parent = nullptr);

    ZVNetworkUI *network() const { return m_network; }
    void setNetwork(ZVNetworkUI *network);
    ZVAbstractServer *serverAt(int row) const;

    // Passwords are shown as dots unless this is on.
    bool showsPasswords() const { return m_showPasswords; }
    void setShowsPasswords(bool show);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void reload();

    QPointer<ZVNetworkUI> m_network;
    QList<QPointer<ZVAbstractServer>> m_servers;
    ZVKeyWatches m_watches;
    bool m_reloadPending = false;
    bool m_showPasswords = false;
};

// The server table's editors: a port box of 1-65535 and a password field
// that hides what is typed unless the table shows passwords.
class ZVServerColumnsDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ZVServerColumnsDelegate(ZVServerTableModel *model, QObject *parent = nullptr);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ZVServerTableModel *m_model;
};
