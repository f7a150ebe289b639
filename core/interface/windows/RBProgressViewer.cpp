/*
 * Keeps the title, texts, progress and busy state in members and mirrors them into a dialog that
 * may not exist yet. initWithTitle() has buildInterface() make the widgets, and setWidgets()
 * stores them and fills them from those members; later the setters skip an unchanged value, else
 * store it, update the widget and signal. A run goes from start() through update() to stop(), with
 * the bar busy until switchToDeterminate(). Widgets must be touched on the GUI thread, while the
 * cancelled flag is atomic.
 */
#include "core/interface/windows/RBProgressViewer.h"

#include "core/interface/windows/RBWindowPlacement.h"
#include "core/utilities/observing/RBNumberValue.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

Q_LOGGING_CATEGORY(lcProgressViewer, "zerovan.interface.progress")

RBProgressViewer::RBProgressViewer(QObject *parent) : QObject(parent) {}

// Deleting a window deletes its child widgets too. If such a child is also in the list, its
// QPointer is null by then, and deleting null does nothing.
RBProgressViewer::~RBProgressViewer()
{
    for (const QPointer<QObject> &object : std::as_const(m_topLevelObjs))
        delete object.data();
}

bool RBProgressViewer::initWithTitle(const QString &title, const QString &text, const QString &subtext)
{
    // The window is built once; a further call just changes the texts.
    if (!m_window) {
        QObjectList built;
        if (!buildInterface(built)) {
            // A failed build may leave objects behind. The guarded copies allow a parent and its
            // child to be in the list without a double delete.
            const QList<QPointer<QObject>> guarded(built.cbegin(), built.cend());
            for (const QPointer<QObject> &object : guarded)
                delete object.data();
            qCWarning(lcProgressViewer).noquote()
                << QStringLiteral("Warning! Could not load nib file \"%1\"")
                       .arg(QString::fromLatin1(metaObject()->className()));
            return false;
        }
        for (QObject *object : std::as_const(built))
            m_topLevelObjs.append(object);
    }
    setText(text);
    setSubtext(subtext);
    setTitle(title);
    return true;
}

QObjectList RBProgressViewer::topLevelObjs() const
{
    QObjectList list;
    for (const QPointer<QObject> &object : m_topLevelObjs)
        if (object)
            list.append(object.data());
    return list;
}

bool RBProgressViewer::buildInterface(QObjectList &topLevelObjects)
{
    auto *window = new QDialog;
    window->setObjectName(QString::fromLatin1(metaObject()->className()));
    auto *text = new QLabel(window);
    text->setTextFormat(Qt::PlainText);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    auto *subtext = new QLabel(window);
    subtext->setTextFormat(Qt::PlainText);
    auto *bar = new QProgressBar(window);
    bar->setTextVisible(false);
    bar->setMinimumWidth(320);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(text);
    layout->addWidget(bar);
    layout->addWidget(subtext);
    layout->addWidget(buttons);
    // The button does not close the dialog: it marks the viewer cancelled, and stop() hides the
    // window later.
    connect(buttons, &QDialogButtonBox::rejected, this, &RBProgressViewer::cancel);
    topLevelObjects.append(window);
    setWidgets(window, text, subtext, bar);
    return true;
}

// Each pointer may be null. The stored values are written here because the setters return early on
// an equal value, so a title set before the window existed would otherwise not reach it.
void RBProgressViewer::setWidgets(QDialog *window, QLabel *text, QLabel *subtext, QProgressBar *bar)
{
    m_window = window;
    m_textLabel = text;
    m_subtextLabel = subtext;
    m_bar = bar;
    if (m_window)
        m_window->setWindowTitle(m_title);
    if (m_textLabel)
        m_textLabel->setText(m_text);
    if (m_subtextLabel)
        m_subtextLabel->setText(m_subtext);
    refreshBar();
}

void RBProgressViewer::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (m_window)
        m_window->setWindowTitle(title);
    emit titleChanged();
}

void RBProgressViewer::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_textLabel)
        m_textLabel->setText(text);
    emit textChanged();
}

void RBProgressViewer::setSubtext(const QString &subtext)
{
    if (subtext == m_subtext)
        return;
    m_subtext = subtext;
    if (m_subtextLabel)
        m_subtextLabel->setText(subtext);
    emit subtextChanged();
}

void RBProgressViewer::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    refreshBar();
    emit progressChanged();
}

void RBProgressViewer::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    refreshBar();
    emit busyChanged();
}

void RBProgressViewer::setCancelled(bool cancelled)
{
    // The exchange swaps and reads in one step, so of two threads setting the same value just the
    // one that changed it emits.
    if (m_cancelled.exchange(cancelled) != cancelled)
        emit cancelledChanged();
}

// A range of 0 to 0 is how QProgressBar shows busy. Otherwise the value is limited and rounded:
// 99.5 shows as 100, 130 as 100, and NaN or infinity as 0.
void RBProgressViewer::refreshBar()
{
    if (!m_bar)
        return;
    if (m_busy) {
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, 100);
    const double value = std::isfinite(m_progress) ? std::clamp(m_progress, 0.0, 100.0) : 0.0;
    m_bar->setValue(int(std::lround(value)));
}

void RBProgressViewer::start()
{
    setCancelled(false);
    setBusy(true);
    if (!m_window)
        return;
    // centre() works from the current size, so the size is settled first; manage() comes before it
    // so that a keeper is there to note the placing.
    m_window->adjustSize();
    RBWindowPlacement::manage(m_window);
    RBWindowPlacement::centre(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void RBProgressViewer::cancel()
{
    switchToIndeterminate();
    setCancelled(true);
}

void RBProgressViewer::switchToDeterminate()
{
    // The value is reset while the bar is still busy, so the previous run's progress does not show
    // when the range returns.
    setProgress(0);
    setBusy(false);
}

void RBProgressViewer::switchToIndeterminate()
{
    setBusy(true);
}

void RBProgressViewer::update(const QVariant &value)
{
    setProgress(RBNumberValue::doubleValue(value));
}

void RBProgressViewer::stop()
{
    setBusy(false);
    if (m_window)
        m_window->hide();
    // The flag is cleared here as well as in start(), so whoever needs the answer must read it
    // before stop().
    setCancelled(false);
}
