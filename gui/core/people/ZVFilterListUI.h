#pragma once
// The front end's twin of the agent's ignore-filter list ("FilterList"): its
// footer, adding a filter with the flags the user chose, closing an edit
// (both processes' rule caches are emptied so the new flags apply at once),
// and the ignore list window with its add and edit sheets.

#include "gui/core/people/ZVPersonListControllerUI.h"

#include <QVariantMap>

#include <functional>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class ZVFilterUI;

class ZVFilterListUI : public ZVPersonListControllerUI
{
    Q_OBJECT
public:
    static inline const QString StaticUUID = QStringLiteral("FilterList");

    static ZVFilterListUI *sharedFilterList();

    std::optional<QList<ZVAbstractPseudoPerson *>> replacementObjectsForPseudoPersonDictionaries(
        const QVariantList &dictionaries) override;

    // "N Filter(s)".
    void updateFooterString() override;

    // A new filter's values: "content" "*!*@*" and the eight flags off.
    static QVariantMap newTempFilter();
    // Asks the agent for a filter with `values`' mask on the network; once
    // it answers, every key of `values` is set on that filter (so the flags
    // reach the agent) and `added` gets it. An answer that names no filter
    // of this list (the agent refused a duplicate) sets nothing.
    void addFilter(const QVariantMap &values, const QString &networkUUID,
                   std::function<void(ZVFilterUI *)> added = {});
    // The edit sheet closed: the next lines are judged with the new flags.
    void endEditFilters();

    QString stateKey() const override { return QStringLiteral("showFilters"); }

    // --- the add sheet ------------------------------------------------------------------------
    // The networks of the connections in the popup and a fresh tempFilter,
    // then the sheet on the window; with no connection, the "No Connections"
    // alert instead.
    void addFilter();
    // Closes the sheet; the add button (tag 1) adds the filter.
    void endAddFilter(int tag);
    // Asks the agent for tempFilter on the popup's network, then sets its
    // flags and selects it.
    void addNewFilterFromSheet();
    QVariantMap tempFilter() const { return m_tempFilter; }
    void setTempFilter(const QVariantMap &values);
    QDialog *addFilterWindow() const { return m_addSheet; }
    QComboBox *networkPopupButton() const { return m_networkPopup; }

    // --- the edit sheet -----------------------------------------------------------------------
    // The sheet on the selected filter (its controls change the filter at once).
    void editFilters();
    // Closes the edit sheet, then endEditFilters().
    void closeEditSheet();
    QDialog *editFilterWindow() const { return m_editSheet; }

    void removeFilter();

    // The flags' labels, in the order of the flag keys.
    static QStringList flagTitles();

protected:
    QString windowTitle() const override { return QStringLiteral("Ignore List"); }
    void addControls(QWidget *window, QVBoxLayout *layout) override;
    // Opens the edit sheet.
    void doubleAction() override { editFilters(); }

private:
    ZVFilterListUI();
    // A sheet with a mask field and the eight flag boxes; its buttons are
    // made by the caller.
    QDialog *makeSheet(const QString &name, QLineEdit *&mask, QList<QCheckBox *> &flags);
    void showTempFilter();

    QVariantMap m_tempFilter;
    QDialog *m_addSheet = nullptr;
    QComboBox *m_networkPopup = nullptr;
    QLineEdit *m_addMask = nullptr;
    QList<QCheckBox *> m_addFlags;
    QDialog *m_editSheet = nullptr;
    QLineEdit *m_editMask = nullptr;
    QList<QCheckBox *> m_editFlags;
    QPointer<ZVFilterUI> m_edited;
};
