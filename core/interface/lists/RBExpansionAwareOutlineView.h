#pragma once
// A tree view that remembers which rows were expanded and selected, by the
// `uniqueIdentifier` of the rows' model objects (RBModelObjectRole), in the
// program's user defaults: the expanded rows under the autosave name, the
// selected rows under "<autosave name>Selection". With an autosave name set
// it writes both when the application is about to quit and reads them back
// when RBApplicationDidFinishLaunchingNotification is posted.

#include "core/utilities/observing/RBNotificationCenter.h"

#include <QModelIndexList>
#include <QStringList>
#include <QTreeView>
#include <memory>

// Posted by a host program once its model is loaded.
extern const QString RBApplicationDidFinishLaunchingNotification; // "RBApplicationDidFinishLaunchingNotification"

class RBExpansionAwareOutlineView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(QString autosaveName READ autosaveName WRITE setAutosaveName)
public:
    explicit RBExpansionAwareOutlineView(QWidget *parent = nullptr);
    ~RBExpansionAwareOutlineView() override;

    QString autosaveName() const { return m_autosaveName; }
    // A non-empty name starts saving at quit and restoring on the
    // finished-launching notification.
    void setAutosaveName(const QString &name);

    void saveState();
    void restoreState();

    // Identifiers of the expanded / selected rows' objects, top to bottom.
    QStringList expandedState() const;
    QStringList selectedState() const;

    // No stored expansion: expands the first row and everything, selects
    // row 1 (else row 0). While the view has no rows yet, tries again every
    // 0.1 s.
    void initExpansion();
    // Expands the shown rows whose objects are named (an empty list: the
    // initial expansion); always true.
    bool restoreExpandedStateWithArray(const QStringList &identifiers);
    // Selects the shown rows whose objects are named, replacing the
    // selection (none: empty); an empty list changes nothing. Always true.
    bool restoreSelectedStateWithArray(const QStringList &identifiers);

    // Rows as shown (expanded parents' children included), top to bottom.
    QModelIndexList visibleRows() const;
    int numberOfRows() const { return int(visibleRows().size()); }
    QModelIndex indexOfRow(int row) const;
    // The shown row of an index; -1 when it is not shown.
    int rowOfIndex(const QModelIndex &index) const;
    // Selects one row alone; false when there is no such row.
    bool selectRow(int row);
    // The object behind a row (RBModelObjectRole) and its identifier.
    static QObject *observedObjectForIndex(const QModelIndex &index);
    static QString identifierForIndex(const QModelIndex &index);

private:
    QString m_autosaveName;
    bool m_hooked = false;
    std::unique_ptr<RBNotificationCenter::Token> m_launchToken;
};
