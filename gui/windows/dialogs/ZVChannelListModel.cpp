/*
 * Stores channel entries in arrival order and serves them to a table and as dictionaries. Entries
 * are built by entryFromDictionary() and handed in batches to append(), which marks them as joined
 * before their rows are announced. markJoined() later checks the entries against a new set of
 * joined names. Both look up the folded name stored in the entry, so the sets passed in must hold
 * names put through fold().
 */
#include "gui/windows/dialogs/ZVChannelListModel.h"

#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/counterparts/ZVCounterpart.h"

std::optional<ZVChannelListModel::Entry> ZVChannelListModel::entryFromDictionary(const QVariantMap &dictionary)
{
    Entry entry;
    entry.name = dictionary.value(QStringLiteral("name")).toString();
    // Such a name would break the JOIN line built from it.
    if (!ZVLineGuard::isToken(entry.name))
        return std::nullopt;
    // A missing key reads as 0, an empty string or false, so only the name decides whether there
    // is an entry. isJoined stays false until append() sets it.
    entry.users = dictionary.value(QStringLiteral("users")).toLongLong();
    entry.topic = dictionary.value(QStringLiteral("topic")).toString();
    entry.hasTopic = dictionary.value(QStringLiteral("hasTopic")).toBool();
    entry.folded = fold(entry.name);
    return entry;
}

QString ZVChannelListModel::fold(const QString &name) { return ZVCounterpart::completionForm(name); }

void ZVChannelListModel::append(QList<Entry> entries, const QSet<QString> &joinedFolded)
{
    // An empty batch would announce a range whose last row lies before its first.
    if (entries.isEmpty())
        return;
    for (Entry &entry : entries)
        entry.isJoined = joinedFolded.contains(entry.folded);
    // With 10 entries held and 3 arriving, rows 10 to 12 are announced.
    const int first = int(m_entries.size());
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    m_entries.append(std::move(entries));
    endInsertRows();
}

void ZVChannelListModel::markJoined(const QSet<QString> &joinedFolded)
{
    // Changed rows come in runs; each run is announced once.
    int runStart = -1;
    // `end` is one past the run, and without an open run nothing is sent. If rows 2, 3, 4 and 7 of
    // 8 change, row 5 closes the run 2 to 4 and the call after the loop sends row 7.
    const auto flush = [&](int end) {
        if (runStart >= 0)
            Q_EMIT dataChanged(index(runStart, 0), index(end - 1, ColumnCount - 1));
        runStart = -1;
    };
    for (int row = 0; row < m_entries.size(); ++row) {
        Entry &entry = m_entries[row];
        const bool joined = joinedFolded.contains(entry.folded);
        if (joined == entry.isJoined) {
            flush(row);
            continue;
        }
        entry.isJoined = joined;
        if (runStart < 0)
            runStart = row;
    }
    // Closes a run that reaches the last row, which no unchanged row has ended.
    flush(int(m_entries.size()));
}

void ZVChannelListModel::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

QVariantMap ZVChannelListModel::dictionary(int row) const
{
    // The row must exist: at() does not accept one out of range.
    const Entry &entry = m_entries.at(row);
    return {{QStringLiteral("name"), entry.name},
            {QStringLiteral("users"), entry.users},
            {QStringLiteral("topic"), entry.topic},
            {QStringLiteral("hasTopic"), entry.hasTopic},
            {QStringLiteral("isJoined"), entry.isJoined}};
}

int ZVChannelListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int ZVChannelListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ZVChannelListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return entry.name;
        break;
    case UsersColumn:
        // Handed out as a number, not as text, so the view's delegate does the formatting.
        if (role == Qt::DisplayRole)
            return entry.users;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case TopicColumn:
        if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && entry.hasTopic))
            return entry.topic;
        break;
    case JoinedColumn:
        // This column answers for the check state alone, so it shows a box without text.
        if (role == Qt::CheckStateRole)
            return entry.isJoined ? Qt::Checked : Qt::Unchecked;
        break;
    default:
        break;
    }
    return {};
}

QVariant ZVChannelListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Channel");
    case UsersColumn:
        return tr("Users");
    case TopicColumn:
        return tr("Topic");
    case JoinedColumn:
        return tr("Joined");
    default:
        return {};
    }
}
