#pragma once
// The entries of a server's channel list as they arrive (arrival order),
// for the channel-list sheet's table: name, number of users, topic (plain
// text) and whether the connection has the channel joined. Each entry keeps
// its name folded (case and diacritics dropped) once, so joined marks are a
// set look-up per entry.

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class ZVChannelListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, UsersColumn, TopicColumn, JoinedColumn, ColumnCount };

    struct Entry
    {
        QString name;
        qint64 users = 0;
        QString topic;
        bool hasTopic = false;
        bool isJoined = false;
        QString folded; // the name without case and diacritics
    };

    using QAbstractTableModel::QAbstractTableModel;

    // The entry of a dictionary sent by the agent ("name", "users", "topic",
    // "hasTopic"); nothing for a name that cannot go into a JOIN line
    // (empty, or holding a blank, comma, CR, LF or NUL).
    static std::optional<Entry> entryFromDictionary(const QVariantMap &dictionary);
    // The form names are compared in for joined marks.
    static QString fold(const QString &name);

    // Appends the entries as one insertion, each marked against
    // `joinedFolded` (folded names of the joined channels).
    void append(QList<Entry> entries, const QSet<QString> &joinedFolded);
    // Recomputes every entry's mark; rows whose mark changed are announced.
    void markJoined(const QSet<QString> &joinedFolded);
    void clear();

    const QList<Entry> &entries() const { return m_entries; }
    // The entry as the dictionary the sheet's cells read ("name", "users",
    // "topic", "hasTopic", "isJoined").
    QVariantMap dictionary(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Entry> m_entries;
};

// Entries move as bytes when the list grows (it holds 100,000 of them on big networks).
Q_DECLARE_TYPEINFO(ZVChannelListModel::Entry, Q_RELOCATABLE_TYPE);
