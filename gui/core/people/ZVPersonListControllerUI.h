#pragma once
// What the buddy list and the filter list have in common in the front end:
// the footer under the list, recounted on every change of the list, the
// front end's rule controller, whose cache a change of the list empties, and
// the list window: its rows (online entries first, then by content ignoring
// case), the selection, and its visibility kept across launches under the
// subclass's key.

#include "core/model/buddies/ZVAbstractPersonListController.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractItemView;
class QLabel;
class QVBoxLayout;
class QWidget;
class ZVPersonListControllerUI;

// The rows of a list window, in the list's display order.
class ZVPersonListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ZVPersonListModel(ZVPersonListControllerUI *list);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Rows can be dragged (out of the window, to remove them).
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    ZVAbstractPseudoPerson *entryAt(int row) const;
    int rowOf(const ZVAbstractPseudoPerson *entry) const;
    // The list's entries again, sorted: "online" descending, then "content"
    // ascending ignoring case.
    void rearrange();

private:
    ZVPersonListControllerUI *m_list;
    QList<QPointer<ZVAbstractPseudoPerson>> m_rows;
};

class ZVPersonListControllerUI : public ZVAbstractPersonListController
{
    Q_OBJECT
    Q_PROPERTY(QString footerString READ footerString WRITE setFooterString NOTIFY footerStringChanged)

public:
    ~ZVPersonListControllerUI() override;

    QString footerString() const { return m_footerString; }
    void setFooterString(const QString &footer)
    {
        setKeyValue(m_footerString, footer, &ZVPersonListControllerUI::footerStringChanged);
    }
    // Sets the footer (nothing here; the subclasses count their entries).
    virtual void updateFooterString();

    ZVAbstractRuleController *ruleController() const override;

    // The footer's count word: "" for one, "s" for any other number.
    static QString plural(qsizetype count) { return count == 1 ? QString() : QStringLiteral("s"); }

    // --- the window ------------------------------------------------------------------------
    // The user-defaults key of the window's visibility (none here).
    virtual QString stateKey() const { return QString(); }
    // Builds the window (once): the will-terminate save and the restore.
    void awakeFromNib();
    QWidget *window();
    // The window when it was built, without building it.
    QWidget *existingWindow() const;
    QAbstractItemView *listView();
    // The windows layer's maker of a list's table, by the list's identifier
    // ("BuddyList", "FilterList"); a list without one shows a plain list.
    using ViewMaker = std::function<QAbstractItemView *(ZVPersonListControllerUI *list, QWidget *parent)>;
    static void setViewMaker(const QString &identifier, ViewMaker maker);
    ZVPersonListModel *arrayController();
    // Front and key.
    void showWindow();
    // Hidden when visible, else showWindow().
    Q_INVOKABLE void toggle();
    // Shows the window when its key says it was open at the last quit.
    void restoreWindowState();
    // Stores the window's visibility under stateKey().
    void saveWindowState();
    // The last selected entry, or null.
    ZVAbstractPseudoPerson *selectedObject() const;
    void selectObject(ZVAbstractPseudoPerson *entry);

Q_SIGNALS:
    void footerStringChanged();

protected:
    ZVPersonListControllerUI(const QString &staticUUID, QObject *parent);
    // The window's title, and its controls above the list (none here).
    virtual QString windowTitle() const = 0;
    virtual void addControls(QWidget *window, QVBoxLayout *layout);
    // A double click on a row (nothing here).
    virtual void doubleAction() {}

private:
    static QHash<QString, ViewMaker> &viewMakers();
    void buildWindow();

    QString m_footerString;
    QPointer<QWidget> m_window;
    QAbstractItemView *m_listView = nullptr;
    QLabel *m_footer = nullptr;
    ZVPersonListModel *m_model = nullptr;
};
