#pragma once
// Stands in for the main window until it exists: a plain-text list of the
// connections and their chats, kept up to date.

#include <QMainWindow>
#include <QMetaObject>

class QPlainTextEdit;

class ZCMainWindowHost : public QMainWindow
{
    Q_OBJECT
public:
    explicit ZCMainWindowHost(QWidget *parent = nullptr);
    ~ZCMainWindowHost() override;

    // The text shown (tests read it).
    QString text() const;
    // Marks the chat with that identifier as the one to show.
    void selectChatWithID(const QString &identifier);
    QString selectedChatID() const { return m_selected; }

private:
    void scheduleRefresh();
    void refresh();

    QPlainTextEdit *m_view;
    QList<QMetaObject::Connection> m_watches;
    QString m_selected;
    bool m_refreshPending = false;
};
