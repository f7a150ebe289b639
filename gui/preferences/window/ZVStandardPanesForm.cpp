/*
 * Supplies the building blocks of preference pages: a form that stacks titled groups of rows, and
 * a small table editor for lists of text. A control is created, named after its settings key,
 * bound through the form's one binder and placed in the group started last. Calls therefore run
 * top to bottom in page order, with finish() at the end. The table editor stores nothing itself;
 * it reports user edits by signal, and a loading flag keeps its own filling of the table from
 * looking like edits.
 */
#include "gui/preferences/window/ZVStandardPanesForm.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/windows/views/ZVColorButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

ZVPaneForm::ZVPaneForm(QWidget *parent) : QWidget(parent), m_binder(new ZVBinder(this)), m_column(new QVBoxLayout(this))
{
}

void ZVPaneForm::addSection(const QString &title)
{
    auto *group = new QGroupBox(title, this);
    // From here on m_rows means this group, so rows can no longer be added to an earlier one.
    m_rows = new QFormLayout(group);
    // Fields keep their preferred width instead of stretching across the page; a control that
    // needs more room sets a minimum width, as addText does.
    m_rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_column->addWidget(group);
}

void ZVPaneForm::addRow(const QString &label, QWidget *control)
{
    // A row added before any section gets an untitled group, so m_rows is not null below.
    if (!m_rows)
        addSection(QString());
    if (label.isEmpty()) {
        // A control that does not grow keeps its own width.
        if (control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
            m_rows->addRow(control);
        } else {
            auto *line = new QHBoxLayout;
            line->addWidget(control);
            line->addStretch(1);
            m_rows->addRow(line);
        }
        return;
    }
    auto *title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    // The buddy link makes an ampersand in the label a shortcut key that moves the focus to the
    // control.
    title->setBuddy(control);
    m_rows->addRow(title, control);
}

void ZVPaneForm::addRow(QWidget *first, QWidget *second)
{
    if (!m_rows)
        addSection(QString());
    auto *line = new QHBoxLayout;
    line->addWidget(first);
    line->addWidget(second);
    line->addStretch(1);
    m_rows->addRow(line);
}

void ZVPaneForm::addNote(const QString &text)
{
    auto *note = new QLabel(text);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    // The expanding policy is what makes addRow give the note the whole row, and so the width its
    // text wraps to.
    note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont small = note->font();
    // Nine tenths of the normal size: a 10 point font becomes 9 point.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    note->setFont(small);
    addRow(note);
}

void ZVPaneForm::finish()
{
    m_column->addStretch(1);
}

// The master must already be bound, because its object name is read here as the settings key. The
// controls are held as plain pointers and so must live as long as the master.
void ZVPaneForm::enableWith(QCheckBox *master, const QList<QWidget *> &controls)
{
    auto apply = [controls](bool on) {
        for (QWidget *control : controls)
            control->setEnabled(on);
    };
    // Sets the starting state, since the connections below only react to later changes.
    apply(master->isChecked());
    connect(master, &QCheckBox::toggled, master, apply);
    // A binding loads a new value with the switch's signals blocked: follow the setting too.
    const QString key = master->objectName();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // The value is read from the settings and not from the check box, which may not have been
    // updated yet when this runs. With master as the context, the connection ends when the check
    // box is destroyed.
    connect(defaults, &RBUserDefaults::valueChanged, master, [key, defaults, apply](const QString &changed) {
        if (changed == key)
            apply(defaults->boolValue(key));
    });
}

// Defined in this source file, so it can be used only from here. The combo argument matters for
// combo boxes alone, and only addChoice departs from the default of binding by index.
template<class T>
T *ZVPaneForm::bound(T *control, const QString &key, ZVBinder::ComboValue combo)
{
    control->setObjectName(key);
    m_binder->bind(control, key, combo);
    return control;
}

QCheckBox *ZVPaneForm::makeSwitch(const QString &key, const QString &text)
{
    return bound(new QCheckBox(text), key);
}

QCheckBox *ZVPaneForm::addSwitch(const QString &key, const QString &text)
{
    QCheckBox *box = makeSwitch(key, text);
    addRow(box);
    return box;
}

QSpinBox *ZVPaneForm::makeNumber(const QString &key, int minimum, int maximum, const QString &suffix)
{
    auto *spin = new QSpinBox;
    // The range is set before binding because a spin box clamps what it is given. Its default
    // range is 0 to 99, so a stored 300 loaded too early would turn into 99.
    spin->setRange(minimum, maximum);
    spin->setSuffix(suffix);
    return bound(spin, key);
}

QComboBox *ZVPaneForm::addChoice(const QString &key, const QString &label, const QList<QPair<QString, QVariant>> &items)
{
    auto *popup = new QComboBox;
    // The items must be in place before the binding, which matches the setting against their data.
    // Since the data is stored and not the position, items can be reordered without changing what
    // a saved setting means.
    for (const auto &[title, value] : items)
        popup->addItem(title, value);
    addRow(label, popup);
    return bound(popup, key, ZVBinder::ComboValue::ItemData);
}

QSpinBox *ZVPaneForm::addNumber(const QString &key, const QString &label, int minimum, int maximum,
                                const QString &suffix)
{
    QSpinBox *spin = makeNumber(key, minimum, maximum, suffix);
    addRow(label, spin);
    return spin;
}

QDoubleSpinBox *ZVPaneForm::addDecimal(const QString &key, const QString &label, double minimum, double maximum,
                                       double step, const QString &suffix)
{
    auto *spin = new QDoubleSpinBox;
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    // Values are rounded to hundredths, so 1.234 becomes 1.23.
    spin->setDecimals(2);
    spin->setSuffix(suffix);
    addRow(label, spin);
    return bound(spin, key);
}

QLineEdit *ZVPaneForm::addText(const QString &key, const QString &label)
{
    auto *edit = new QLineEdit;
    edit->setMinimumWidth(220);
    addRow(label, edit);
    return bound(edit, key);
}

ZVColorButton *ZVPaneForm::addColor(const QString &key, const QString &label)
{
    auto *button = new ZVColorButton;
    button->setMinimumWidth(60);
    addRow(label, button);
    return bound(button, key);
}

ZVTableEditor::ZVTableEditor(const QStringList &headers, QWidget *parent)
    : QWidget(parent), m_table(new QTableWidget(0, int(headers.size()), this)),
      m_add(new QPushButton(QStringLiteral("+"), this)), m_remove(new QPushButton(QStringLiteral("-"), this)),
      m_bar(new QHBoxLayout)
{
    // Lets ZVPaneForm::addRow give the editor a full row instead of holding it to its preferred
    // width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);
    layout->addWidget(m_table, 1);
    for (QPushButton *button : {m_add, m_remove}) {
        button->setFixedWidth(32);
        m_bar->addWidget(button);
    }
    m_remove->setToolTip(QStringLiteral("Remove"));
    m_add->setToolTip(QStringLiteral("Add"));
    m_bar->addStretch(1);
    layout->addLayout(m_bar);
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // itemChanged also fires when code fills the table, so only changes made outside setRows
        // are passed on. Code that sets an item's text directly through table() still counts as an
        // edit.
        if (!m_loading)
            Q_EMIT cellEdited(item->row(), item->column());
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QList<int> rows = selectedRows();
        const int current = m_table->currentRow();
        // Prefers the current row if it is selected, otherwise the highest selected row, or -1
        // when nothing is selected. With rows 1 and 3 selected and row 5 current, the result is 3.
        m_lastSelected = rows.contains(current) ? current : (rows.isEmpty() ? -1 : rows.last());
        m_remove->setEnabled(!rows.isEmpty());
    });
    m_remove->setEnabled(false);
}

void ZVTableEditor::setRows(const QList<QStringList> &rows, const QList<int> &readOnly)
{
    m_loading = true;
    // The row count comes first, because setItem ignores cells outside the table.
    m_table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < m_table->columnCount(); ++column) {
            // A row with fewer texts than there are columns is filled up with empty cells, as
            // value() returns an empty string past the end.
            auto *item = new QTableWidgetItem(rows[row].value(column));
            if (readOnly.contains(column))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_table->setItem(row, column, item);
        }
    }
    m_loading = false;
}

QList<QStringList> ZVTableEditor::rows() const
{
    QList<QStringList> out;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QStringList cells;
        // A cell without an item reads as empty text, so each row has one entry per column and
        // positions stay aligned.
        for (int column = 0; column < m_table->columnCount(); ++column)
            cells << (m_table->item(row, column) ? m_table->item(row, column)->text() : QString());
        out << cells;
    }
    return out;
}

QList<int> ZVTableEditor::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model reports rows in no fixed order, and the selection handler relies on
    // last() being the highest.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ZVTableEditor::editCell(int row, int column)
{
    if (row < 0 || row >= m_table->rowCount())
        return;
    m_table->setCurrentCell(row, column);
    m_table->selectRow(row);
    // A column without an item leaves the row selected and starts no editor.
    if (QTableWidgetItem *item = m_table->item(row, column))
        m_table->editItem(item);
}
