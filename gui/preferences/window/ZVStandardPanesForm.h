#pragma once
// A preference page built as a column of titled groups, each holding rows
// of controls bound to settings through one ZVBinder. Every bound control is
// named after its key (findChild<QWidget *>(key) finds it), so the page and
// its tests agree on which control edits which setting.

#include "gui/windows/views/ZVBinder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;
class ZVColorButton;

class ZVPaneForm : public QWidget
{
    Q_OBJECT
public:
    explicit ZVPaneForm(QWidget *parent = nullptr);

    // Starts a new titled group; the rows below go into it.
    void addSection(const QString &title);
    // A row of the current group: a label (none: the control spans the row).
    void addRow(const QString &label, QWidget *control);
    void addRow(QWidget *control) { addRow(QString(), control); }
    // A row of two controls side by side (a switch and its number).
    void addRow(QWidget *first, QWidget *second);
    // A line of explanation under the rows.
    void addNote(const QString &text);
    // Ends the page (what is left of the height stays empty).
    void finish();

    QCheckBox *addSwitch(const QString &key, const QString &text);
    // A bound control that is not placed yet.
    QCheckBox *makeSwitch(const QString &key, const QString &text);
    QSpinBox *makeNumber(const QString &key, int minimum, int maximum, const QString &suffix = QString());
    // Items are (title, stored value); the stored value is the item's data.
    QComboBox *addChoice(const QString &key, const QString &label, const QList<QPair<QString, QVariant>> &items);
    QSpinBox *addNumber(const QString &key, const QString &label, int minimum, int maximum,
                        const QString &suffix = QString());
    QDoubleSpinBox *addDecimal(const QString &key, const QString &label, double minimum, double maximum,
                               double step, const QString &suffix = QString());
    QLineEdit *addText(const QString &key, const QString &label);
    ZVColorButton *addColor(const QString &key, const QString &label);

    // The controls are usable only while `master` is on.
    static void enableWith(QCheckBox *master, const QList<QWidget *> &controls);

    ZVBinder *binder() const { return m_binder; }

private:
    template<class T>
    T *bound(T *control, const QString &key, ZVBinder::ComboValue combo = ZVBinder::ComboValue::Index);

    ZVBinder *m_binder;
    QVBoxLayout *m_column;
    QFormLayout *m_rows = nullptr;
};

class QPushButton;
class QTableWidget;
class QHBoxLayout;

// A table of text cells with "+" and "-" buttons under it, for the lists a
// page edits (words, aliases, shortcuts, groups). The page decides what the
// buttons and edits do; setRows() never emits cellEdited.
class ZVTableEditor : public QWidget
{
    Q_OBJECT
public:
    explicit ZVTableEditor(const QStringList &headers, QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    // The bar of the two buttons, for more of them.
    QHBoxLayout *buttonBar() const { return m_bar; }

    // Columns in `readOnly` cannot be edited in place.
    void setRows(const QList<QStringList> &rows, const QList<int> &readOnly = {});
    QList<QStringList> rows() const;
    // The selected rows, in ascending order; the last one selected.
    QList<int> selectedRows() const;
    int lastSelectedRow() const { return m_lastSelected; }
    // Selects a row and starts editing its `column`.
    void editCell(int row, int column);

Q_SIGNALS:
    void cellEdited(int row, int column);

private:
    QTableWidget *m_table;
    QPushButton *m_add;
    QPushButton *m_remove;
    QHBoxLayout *m_bar;
    int m_lastSelected = -1;
    bool m_loading = false;
};
