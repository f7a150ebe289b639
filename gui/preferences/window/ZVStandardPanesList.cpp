/*
 * Builds a preference page around a read-only table whose contents come from a subclass. The
 * subclass answers numberOfRows and cell, and can place controls of its own below the table. The
 * table is filled once when the page is built and again in full whenever the pane's notification
 * is posted.
 */
#include "gui/preferences/window/ZVStandardPanesList.h"

#include "gui/preferences/window/ZVStandardPanesForm.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

ZVListPreferencesPane::ZVListPreferencesPane(const QString &label, const QString &category,
                                             const QString &notification, const QStringList &columnIdentifiers,
                                             const QStringList &columnTitles)
    : ZVPreferencesPane(label, category), m_notification(notification), m_columnIdentifiers(columnIdentifiers),
      m_columnTitles(columnTitles)
{
}

ZVListPreferencesPane::~ZVListPreferencesPane() = default;

QWidget *ZVListPreferencesPane::loadMainView()
{
    auto *form = new ZVPaneForm;
    form->addSection(displayLabel());
    m_list = new QTableWidget(0, int(m_columnIdentifiers.size()));
    m_list->setObjectName(QStringLiteral("list"));
    for (int column = 0; column < m_columnIdentifiers.size(); ++column) {
        // Titles and identifiers are parallel lists; a missing title leaves an empty header. The
        // identifier, not the title, is what cell() is asked with.
        auto *header = new QTableWidgetItem(m_columnTitles.value(column));
        header->setData(Qt::UserRole, m_columnIdentifiers.at(column));
        m_list->setHorizontalHeaderItem(column, header);
    }
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setMinimumHeight(200);
    form->addRow(m_list);
    // Rows added here appear between the table and the reveal button.
    addControls(form);
    auto *reveal = new QPushButton(revealTitle());
    reveal->setObjectName(QStringLiteral("revealInFinder"));
    connect(reveal, &QPushButton::clicked, this, &ZVListPreferencesPane::revealInFinder);
    form->addRow(reveal);
    form->finish();

    refreshList();
    m_observation = RBNotificationCenter::defaultCenter().addObserver(
        m_notification, [list = QPointer<QTableWidget>(m_list), this](const RBNotification &) {
            // The observer may outlive the table, which belongs to the form; the guarded pointer
            // then reads null and the refresh is skipped.
            if (list)
                refreshList();
        });
    return form;
}

void ZVListPreferencesPane::refreshList()
{
    // Allows a refresh before the page has been built.
    if (!m_list)
        return;
    const int rows = numberOfRows();
    m_list->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < m_columnIdentifiers.size(); ++column) {
            const Cell value = cell(row, m_columnIdentifiers.at(column));
            auto *item = new QTableWidgetItem(value.text);
            if (!value.image.isEmpty()) {
                // Keeps the image's name with the item, as the icon alone does not tell which
                // image it came from.
                item->setData(Qt::UserRole, value.image);
                item->setIcon(QIcon(QPixmap::fromImage(imageNamed(value.image))));
            }
            m_list->setItem(row, column, item);
        }
    }
    // Must follow the filling, since the width is measured from the cells' contents.
    m_list->resizeColumnToContents(0);
}
