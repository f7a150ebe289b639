#pragma once
// A search field without a focus frame that searches after every key it
// receives: `find` is emitted once per key, after the key has been handled.
// A key sent to the field while it does not have the focus (forwarded from
// another view) first puts the caret at the end, so typing extends the
// search. The last field made is the shared one.

#include <QLineEdit>
#include <QPointer>

class ZVSearchField : public QLineEdit
{
    Q_OBJECT
public:
    explicit ZVSearchField(QWidget *parent = nullptr);
    ~ZVSearchField() override;

    // The last search field made (null once it is gone).
    static ZVSearchField *sharedField();

Q_SIGNALS:
    void find(ZVSearchField *field);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
