#pragma once
// The ban list sheet: the bans of one channel in a deletable table (one row
// per ban: mask, who set it, when), and a lift button for a channel operator. Each
// lifted ban goes to the server as its own "MODE <channel> -b <mask>"; the
// list itself changes only when the server confirms and the agent updates
// the channel. Opening always asks the agent for a fresh list.

#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QAbstractItemView>
#include <QPushButton>
#include <QPointer>

#include <memory>
#include <optional>

class QStandardItemModel;
class ZVAbstractBan;

class ZVBanlistController : public RBNibLoadingSharedObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY hasSelectionChanged)
    Q_PROPERTY(bool canLift READ canLift NOTIFY canLiftChanged)
    Q_PROPERTY(QString footerString READ footerString NOTIFY footerStringChanged)
    Q_PROPERTY(ZVChannelUI *channel READ channel WRITE setChannel NOTIFY channelChanged)

public:
    ZVBanlistController();
    ~ZVBanlistController() override;

    static ZVBanlistController *shared();
    // Registers the editor "ZVBanlistController" (object: the channel).
    static void install();

    QString nibName() const override { return QStringLiteral("Banlist"); }

    // Asks for the channel's bans and shows the sheet on the main window.
    void startWithChannel(ZVChannelUI *channel);
    void lift();
    // Lifts the selected bans, in list order, then closes the sheet.
    void deleteSelection();
    // Closes the sheet and forgets the channel and its list.
    void endBanlist();

    bool hasSelection() const { return m_hasSelection; }
    bool canLift() const { return m_canLift; }
    QString footerString() const { return m_footerString; }
    ZVChannelUI *channel() const { return m_channel; }
    void setChannel(ZVChannelUI *channel);
    const QList<ZVAbstractBan *> &banlist() const { return m_banlist; }

    // "%d Ban%@": "1 Ban", else "<n> Bans".
    static QString footerFor(qsizetype count);
    // The line that lifts the ban on the channel; none for a mask that could
    // not travel as one word (empty, or holding a blank, CR, LF or NUL) or
    // a channel name that is not one.
    static std::optional<QString> liftLine(const QString &channel, const QString &mask);
    // The titles of the list's columns, and a ban's row under them: mask,
    // banner and date.
    static QStringList columnTitles();
    static QStringList rowValues(const ZVAbstractBan *ban);

    // The sheet and its parts (built with the interface).
    QDialog *window() const { return m_window; }
    QAbstractItemView *collectionView() const { return m_collectionView; }
    QPushButton *liftButton() const { return m_liftButton; }
    bool isOpen() const;

    // Called by the interface once built.
    void awakeFromNib(QDialog *window, QAbstractItemView *collectionView, QPushButton *lift, QPushButton *close,
                      QLabel *footer);

Q_SIGNALS:
    void hasSelectionChanged();
    void canLiftChanged();
    void footerStringChanged();
    void channelChanged();

private:
    void channelDidChange();
    void selectionDidChange();
    void updateCanLift();
    void reloadRows();
    QList<ZVAbstractBan *> selectedBans() const;

    QPointer<QDialog> m_window;
    QPointer<QAbstractItemView> m_collectionView;
    QPointer<QPushButton> m_liftButton;
    QPointer<QLabel> m_footer;
    QStandardItemModel *m_rows = nullptr;
    std::unique_ptr<RBNotificationCenter::Token> m_deleteObserver;
    QMetaObject::Connection m_banlistConnection;
    QMetaObject::Connection m_channelGone;
    QPointer<ZVChannelUI> m_channel;
    QList<ZVAbstractBan *> m_banlist;
    QString m_footerString;
    bool m_hasSelection = false;
    bool m_canLift = false;
    bool m_closing = false;
};
