#pragma once
// The new connection sheet: picks a network to connect to, makes and edits
// networks and their servers, and starts a new connection. It also supplies
// the menu of text encodings every encoding pop-up shows.

#include <QList>
#include <QString>

class QMenu;
class QWidget;

// One entry of the encodings menu: the name shown and the platform
// string-encoding number stored as a connection's or chat's encoding.
struct ZVEncodingEntry
{
    QString name;
    quint32 encoding = 0;
};

class ZVNewConnectionEditor
{
public:
    // The encodings menu: one item per entry of encodingGroups(), titled with
    // the name, QAction::data() the encoding number; a separator between
    // consecutive groups. The actions have no handler of their own.
    static QMenu *encodingsMenu(QWidget *parent = nullptr);
    // Every encoding the menu offers, in menu order.
    static QList<quint32> supportedEncodings();
    // The menu's groups, in order (47 entries in 14 groups).
    static const QList<QList<ZVEncodingEntry>> &encodingGroups();
};
