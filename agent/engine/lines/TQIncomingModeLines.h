#pragma once
// Applying a MODE string (a mode change, or the channel's modes in reply
// 324) to a chat, its members, its bans, its key and limit, and the
// connection's own user modes.
//
// Which letters take an argument and which are member privileges follows the
// server's 005 reply when it sent one (CHANMODES: list modes always take one,
// the second group always, the third only when set, the fourth never; PREFIX:
// the privilege letters and their symbols). Without it a fixed table serves
// ("a", "h", "o", "q", "v" privileges; "b", "k", "e", "I" and "l" when set
// take arguments; "f" and "j" only an argument holding ":"). With the table
// alone an unknown argument mode shifts every later argument, and a quiet
// list "q" is taken for owner status: hence the server's table first.
//
// A failure while one letter is applied is logged and the next letter read.

#include <QHash>
#include <QString>

class TQChannel;
class ZVAbstractConnection;

struct TQModeTable
{
    // CHANMODES groups, empty when the server sent none.
    QString listModes, alwaysArgument, argumentWhenSet, noArgument;
    bool hasChanModes = false;
    // PREFIX letters and their symbols in the same order ("ov", "@+").
    QString prefixLetters, prefixSymbols;
    bool hasPrefix = false;

    static TQModeTable fromIsupport(const QHash<QString, QString> &isupport);
    // The privilege level of a member mode letter (0 when it is none).
    int privilegeLevel(QChar letter) const;
};

namespace TQIncomingModes {

struct Target
{
    TQChannel *chat = nullptr;                   // the channel, or the console for a user mode
    ZVAbstractConnection *connection = nullptr;  // for the own user modes
    bool channelTarget = false;                  // the target is a channel name
    bool ownTarget = false;                      // the target is our own nickname
    QString banner;                              // who set the mode (none for reply 324)
    double nowSeconds = 0;                       // the time new bans record
};

// Applies "modes arg1 arg2 ..." (the line's description).
void apply(const Target &target, const QString &description, const TQModeTable &table);

// The connection's user modes: the sorted letter list under the attribute
// "TQConnectionModes".
void setUserMode(ZVAbstractConnection *connection, bool on, const QString &letter);

} // namespace TQIncomingModes
