/*
 * Shows the operations of several queues in one window, with a row for each. Queue changes are
 * posted to updateOperations(), which gathers the operations afresh and lets syncItems() match the
 * rows to them; a row then follows its own operation's signals. The mutex guards the queue list,
 * the operation list and the title, while the window and its rows are used without it and belong
 * to the main thread. RBOperationController adds a queue of its own to the shared window and
 * cancels that queue when it is destroyed.
 */
#include "core/utilities/operations/NSOQWindowController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

// The row shares ownership of its operation, so refresh() can still read it after the queue has
// let it go.
NSOQCollectionViewItem::NSOQCollectionViewItem(const QSharedPointer<NSTrackableOperation> &operation,
                                               QWidget *parent)
    : QFrame(parent), m_operation(operation), m_image(new QLabel(this)), m_text(new QLabel(this)),
      m_subtext(new QLabel(this)), m_progressIndicator(new QProgressBar(this))
{
    setFrameShape(QFrame::StyledPanel);
    // Operation texts may come from outside: never rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_subtext->setTextFormat(Qt::PlainText);
    m_image->setFixedSize(32, 32);
    m_progressIndicator->setTextVisible(false);
    auto *texts = new QVBoxLayout;
    texts->addWidget(m_text);
    texts->addWidget(m_subtext);
    texts->addWidget(m_progressIndicator);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_image);
    row->addLayout(texts, 1);

    NSTrackableOperation *op = operation.data();
    // The braced list needs pointers of one type, which these two signals have.
    for (auto signal : {&NSTrackableOperation::textChanged, &NSTrackableOperation::subtextChanged})
        connect(op, signal, this, &NSOQCollectionViewItem::refresh);
    connect(op, &NSTrackableOperation::progressChanged, this, &NSOQCollectionViewItem::refresh);
    connect(op, &NSTrackableOperation::isIndeterminateChanged, this, &NSOQCollectionViewItem::refresh);
    connect(op, &NSTrackableOperation::imageChanged, this, &NSOQCollectionViewItem::refresh);
    // The signals report later changes only, so the first state is read here.
    refresh();
}

QString NSOQCollectionViewItem::text() const { return m_text->text(); }
QString NSOQCollectionViewItem::subtext() const { return m_subtext->text(); }

void NSOQCollectionViewItem::refresh()
{
    m_text->setText(m_operation->text());
    m_subtext->setText(m_operation->subtext());
    const QImage image = m_operation->image();
    // Scaling keeps the proportions: a 64 by 32 image becomes 32 by 16. Without an image the
    // style's standard icon fills the space.
    m_image->setPixmap(image.isNull()
                           ? style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32)
                           : QPixmap::fromImage(image).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (m_operation->isIndeterminate()) {
        m_progressIndicator->setRange(0, 0); // a busy bar
    } else {
        m_progressIndicator->setRange(0, 1000);
        // The bar counts in thousandths: 0.25 gives 250, and 1.7 is first cut to 1.0 and gives
        // 1000.
        m_progressIndicator->setValue(int(qBound(0.0, m_operation->progress(), 1.0) * 1000));
    }
}

// Reads as null once the controller is deleted, and the next request would then make a new one.
static QPointer<NSOQWindowController> s_sharedWindowController;

NSOQWindowController *NSOQWindowController::sharedWindowController()
{
    // Kept for the life of the process on purpose: its window may not be
    // deleted once the application object has begun to go.
    if (!s_sharedWindowController)
        s_sharedWindowController = new NSOQWindowController;
    return s_sharedWindowController;
}

NSOQWindowController::NSOQWindowController() = default;

NSOQWindowController::~NSOQWindowController()
{
    for (const auto &queue : operationQueues())
        disconnect(queue, nullptr, this, nullptr);
    // The window has no parent to delete it. If it is already gone, the guarded pointer is null
    // and this does nothing.
    delete m_window;
}

QWidget *NSOQWindowController::window()
{
    // Also true after the window was deleted elsewhere, in which case it is built again.
    if (!m_window) {
        m_window = new QWidget;
        m_window->setObjectName(windowNibName());
        m_window->setWindowTitle(windowTitle());
        m_window->resize(420, 300);
        auto *content = new QWidget;
        m_itemLayout = new QVBoxLayout(content);
        // Rows are inserted from index 0, so the stretch stays last and pushes them to the top.
        m_itemLayout->addStretch(1);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        // Rows of an earlier window were deleted along with it, so their pointers are forgotten,
        // not deleted.
        m_items.clear();
        // Shows the operations that were gathered while there was no window.
        syncItems();
    }
    return m_window;
}

void NSOQWindowController::showWindow()
{
    window()->show();
    m_window->raise();
}

void NSOQWindowController::addQueue(RBOperationQueue *queue)
{
    {
        // The check and the append share one lock, so two threads adding the same queue still list
        // it once.
        QMutexLocker lock(&m_mutex);
        if (!queue || m_queues.contains(queue))
            return;
        m_queues.append(queue);
    }
    // Always queued: the list is rebuilt on the main thread, after the change.
    connect(queue, &RBOperationQueue::operationsChanged, this, &NSOQWindowController::updateOperations,
            Qt::QueuedConnection);
    // By the time the posted call runs, the pointer to the queue reads as null and
    // updateOperations() drops the entry.
    connect(queue, &QObject::destroyed, this, &NSOQWindowController::updateOperations, Qt::QueuedConnection);
    scheduleUpdate();
}

void NSOQWindowController::removeQueue(RBOperationQueue *queue)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_queues.removeOne(queue))
            return;
    }
    // The rows of this queue remain until the posted update has run.
    disconnect(queue, nullptr, this, nullptr);
    scheduleUpdate();
}

void NSOQWindowController::scheduleUpdate()
{
    // Posting lets other threads ask for an update, since the work runs in the thread this object
    // lives in.
    QMetaObject::invokeMethod(this, &NSOQWindowController::updateOperations, Qt::QueuedConnection);
}

QList<RBOperationQueue *> NSOQWindowController::operationQueues() const
{
    QMutexLocker lock(&m_mutex);
    QList<RBOperationQueue *> out;
    for (const auto &queue : m_queues) {
        if (queue)
            out << queue.data();
    }
    return out;
}

QList<QSharedPointer<NSTrackableOperation>> NSOQWindowController::operations() const
{
    QMutexLocker lock(&m_mutex);
    return m_operations;
}

QList<NSOQCollectionViewItem *> NSOQWindowController::items() const
{
    QList<NSOQCollectionViewItem *> out;
    for (const auto &operation : operations()) {
        // Rows exist only along with a window, so the list is empty until window() has been
        // called.
        if (NSOQCollectionViewItem *item = m_items.value(operation.data()))
            out << item;
    }
    return out;
}

QString NSOQWindowController::windowTitle() const
{
    QMutexLocker lock(&m_mutex);
    return m_windowTitle;
}

void NSOQWindowController::setWindowTitle(const QString &title)
{
    {
        // The lock ends before the signal, because a slot that calls windowTitle() would otherwise
        // wait forever on this non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        if (m_windowTitle == title)
            return;
        m_windowTitle = title;
    }
    if (m_window)
        m_window->setWindowTitle(title);
    Q_EMIT windowTitleChanged(title);
}

void NSOQWindowController::updateOperations()
{
    QList<QSharedPointer<NSTrackableOperation>> all;
    {
        QMutexLocker lock(&m_mutex);
        m_queues.removeAll(nullptr); // destroyed queues
    }
    // operationQueues() takes the mutex itself, so it must be called between the two locked blocks
    // and not inside one.
    for (RBOperationQueue *queue : operationQueues())
        all += queue->operations();
    {
        QMutexLocker lock(&m_mutex);
        // Compares the operation pointers in order: a new, missing or moved operation counts as a
        // change, progress within one does not.
        if (all == m_operations)
            return;
        m_operations = all;
    }
    // The rows are matched first, so slots of operationsChanged() find items() up to date.
    syncItems();
    Q_EMIT operationsChanged();
}

void NSOQWindowController::syncItems()
{
    if (!m_window)
        return;
    const auto current = operations();
    QHash<NSTrackableOperation *, NSOQCollectionViewItem *> kept;
    int row = 0;
    for (const auto &operation : current) {
        // take() removes each surviving row from m_items, so what is left afterwards belongs to
        // operations that are gone. With rows A and B and a new list B, C, row B moves to the top,
        // C is created and A is deleted.
        NSOQCollectionViewItem *item = m_items.take(operation.data());
        if (!item)
            item = new NSOQCollectionViewItem(operation);
        m_itemLayout->insertWidget(row++, item); // moves it into place
        kept.insert(operation.data(), item);
    }
    for (NSOQCollectionViewItem *gone : std::as_const(m_items))
        delete gone;
    m_items = kept;
}

RBOperationController::RBOperationController()
    : m_queue(new RBOperationQueue(this)), m_windowController(NSOQWindowController::sharedWindowController())
{
    // Showing the window may create widgets, so this constructor has to run on the main thread.
    m_windowController->addQueue(m_queue);
    m_windowController->showWindow();
}

RBOperationController::~RBOperationController()
{
    // The queue is a child of this object and still exists here; it is deleted later, by the base
    // destructor. The window controller has its own lifetime, hence the check before it is used.
    m_queue->cancelAllOperations();
    if (m_windowController)
        m_windowController->removeQueue(m_queue);
}

void RBOperationController::addOperation(const QSharedPointer<NSTrackableOperation> &operation)
{
    m_queue->addOperation(operation);
}
