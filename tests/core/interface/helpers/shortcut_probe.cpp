// A program that holds global shortcuts for the X11 tests. It reads one
// command a line on stdin and answers on stdout:
//   add ID KEYS        -> "register ID registered|inactive|taken UNIQUEIDENTIFIER"
//   remove ID          -> "removed ID"
//   save PATH          -> "saved N" (every shortcut, archived as one list)
//   load PATH          -> "loaded ID KEYCODE MODIFIERS registered|inactive|taken" per shortcut, then "count N"
//   state ID           -> "state ID active|inactive|unregistered KEYS"
//   grabplain KEYS     -> "grabbed 1|0": an X grab of KEYS without the lock
//                         variants, as a program that ignores them makes it
//   edit ID            -> "editor open|closed" (the shortcut panel on ID)
//   record KEYS        -> (the keys typed into the panel's recorder)
//   ok, cancel         -> "editor open|closed"; an alert shows as
//                         "alert MESSAGE|INFORMATIVE|BUTTONS" before it
//   ping               -> "pong"
// and reports each press of a shortcut as "fired ID" (made by "add") and
// "hotkey UNIQUEIDENTIFIER" (any shortcut), and each key press the
// root window receives as "press STATE" (the X modifier state, in hex).
// KEYS is a key sequence in Qt's portable text ("Ctrl+Alt+K").

#include "core/interface/shortcuts/RBHotKeyCenter.h"
#include "core/interface/shortcuts/RBShortcut.h"
#include "core/interface/shortcuts/RBShortcutEditor.h"
#include "support/ScriptedAlertPresenter.h"
#include "core/utilities/storage/RBKeyedArchiver.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QKeySequenceEdit>
#include <QTest>
#include <QMap>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Runs a Qt application that takes commands from stdin and reports shortcut activity on stdout.
// Probe turns input lines into commands and owns the shortcuts in a map, so a shortcut lives until
// it is removed, replaced, cleared by a load, or the program ends. Presses arrive separately,
// through the shortcut itself, the hot key centre's signal and a native event filter. All output
// goes through say, one line at a time. The main function sets up the centre, the alert presenter,
// the filter and the probe before it prints the ready line and enters the event loop.
void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Output to a pipe is normally held back in a buffer, so without the flush a reader waiting
    // for an answer could wait forever.
    std::fflush(stdout);
}

// The add command stores its ID as objectName before registering, so a press is reported under the
// name the driver chose.
class ProbeShortcut : public RBShortcut
{
public:
    void fire() override { say(QStringLiteral("fired ") + objectName()); }
};

QString outcomeName(RBHotKeyCenter::Outcome outcome)
{
    switch (outcome) {
    case RBHotKeyCenter::Outcome::Registered:
        return QStringLiteral("registered");
    case RBHotKeyCenter::Outcome::AcceptedInactive:
        return QStringLiteral("inactive");
    case RBHotKeyCenter::Outcome::Taken:
        return QStringLiteral("taken");
    }
    return QString();
}

class PressReporter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type == "xcb_generic_event_t") {
            auto *event = static_cast<xcb_generic_event_t *>(message);
            // The top bit of response_type marks events that another client sent; masking it off
            // lets those count as key presses too.
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
                // Printed in base 16: Control (4) with Mod1 (8) gives "press c".
                say(QStringLiteral("press %1").arg(press->state, 0, 16));
            }
        }
        // Returning false passes the event on; returning true would keep it from the centre's
        // filter and from Qt.
        return false;
    }
};

class Probe : public QObject
{
public:
    Probe() : m_stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_stdin, &QSocketNotifier::activated, this, &Probe::readInput);
    }

private:
    void readInput()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is the end of input and a negative value an error, and both end the program. A
        // closed pipe stays readable, so the notifier is switched off to keep it from firing
        // again.
        if (n <= 0) {
            m_stdin.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, n);
        qsizetype end;
        // One read may hold several lines or stop inside one. After "ping" with a newline and then
        // "sta", ping runs and "sta" waits in m_pending for the rest.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            // The line is removed before it runs. The edit command can process events while it
            // waits for a window, so readInput may be entered again and must not find the same
            // line.
            m_pending.remove(0, end + 1);
            run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        }
    }

    void run(const QStringList &words)
    {
        // value() gives an empty string for a missing word, so a blank line or a command without
        // its argument does not index out of range. Words are split at blanks, so an argument, a
        // path included, cannot contain one.
        const QString command = words.value(0);
        const QString argument = words.value(1);
        if (command == QLatin1String("add")) {
            auto shortcut = std::make_unique<ProbeShortcut>();
            shortcut->setObjectName(argument);
            const KeyCombination combo =
                KeyCombination::fromKeySequence(QKeySequence::fromString(words.value(2), QKeySequence::PortableText));
            // The keys are set before registerShortcut, which needs them; load reads keyCode and
            // modifiers back from the same property.
            shortcut->setPlist(RBKeyComboCreator::representationForKeyCombo(combo));
            shortcut->registerShortcut();
            say(QStringLiteral("register %1 %2 %3")
                    .arg(argument, outcomeName(shortcut->lastOutcome()), shortcut->uniqueIdentifier()));
            // Reusing an ID destroys the older shortcut, but only here, after the new one has been
            // registered. For a moment both exist.
            m_shortcuts[argument] = std::move(shortcut);
        } else if (command == QLatin1String("remove")) {
            m_shortcuts.erase(argument);
            say(QStringLiteral("removed ") + argument);
        } else if (command == QLatin1String("save")) {
            QVariantList list;
            // The map is ordered by ID, so the archive is too, whatever the order of the add
            // commands. The list holds bare pointers and the map keeps the ownership.
            for (const auto &[name, shortcut] : m_shortcuts)
                list.append(QVariant::fromValue<RBCoding *>(shortcut.get()));
            QString error;
            if (!RBKeyedArchiver::archiveToFile(list, argument, nullptr, &error))
                say(QStringLiteral("error ") + error);
            say(QStringLiteral("saved %1").arg(list.size()));
        } else if (command == QLatin1String("load")) {
            // The held shortcuts are destroyed before the file is read, so they do not compete
            // with the loaded ones for the same keys. A failed load therefore leaves the map
            // empty.
            m_shortcuts.clear();
            RBKeyedUnarchiver reader;
            if (!reader.decodeFile(argument)) {
                say(QStringLiteral("error ") + reader.error());
                return;
            }
            const QList<RBShortcut *> loaded = reader.rootObjectsOfClass<RBShortcut>();
            int index = 0;
            for (RBShortcut *shortcut : loaded) {
                // Loaded shortcuts answer to loaded0, loaded1 and so on in later commands, while
                // the printed line shows their unique identifier. Nothing here calls
                // registerShortcut; the line only reports lastOutcome().
                const QString name = QStringLiteral("loaded%1").arg(index++);
                shortcut->setObjectName(name);
                const QVariantMap plist = shortcut->plist().toMap();
                say(QStringLiteral("loaded %1 %2 %3 %4")
                        .arg(shortcut->uniqueIdentifier())
                        .arg(plist.value(QStringLiteral("keyCode")).toLongLong())
                        .arg(plist.value(QStringLiteral("modifiers")).toLongLong())
                        .arg(outcomeName(shortcut->lastOutcome())));
                // The map takes over ownership of the loaded pointer here.
                m_shortcuts[name].reset(shortcut);
            }
            say(QStringLiteral("count %1").arg(loaded.size()));
        } else if (command == QLatin1String("state")) {
            const auto it = m_shortcuts.find(argument);
            if (it == m_shortcuts.end()) {
                say(QStringLiteral("state %1 unknown").arg(argument));
                return;
            }
            RBHotKeyCenter *center = RBHotKeyCenter::sharedCenter();
            const QString id = it->second->uniqueIdentifier();
            // Being active has to be asked first, because a shortcut that is registered but not
            // active is what gets reported as inactive.
            const QString state = center->isActive(id)       ? QStringLiteral("active")
                                  : center->isRegistered(id) ? QStringLiteral("inactive")
                                                             : QStringLiteral("unregistered");
            say(QStringLiteral("state %1 %2 %3").arg(argument, state, it->second->keyEquivalent()));
        } else if (command == QLatin1String("grabplain")) {
            say(QStringLiteral("grabbed %1").arg(grabPlain(argument) ? 1 : 0));
        } else if (command == QLatin1String("edit")) {
            const auto it = m_shortcuts.find(argument);
            if (it != m_shortcuts.end()) {
                // The main window is shown on first use, and the wait gives the window system time
                // to expose it before the panel opens over it. The result is ignored, so a timeout
                // does not stop the command.
                if (!m_main.isVisible()) {
                    m_main.resize(300, 200);
                    m_main.show();
                    (void)QTest::qWaitForWindowExposed(&m_main);
                }
                editor()->edit(it->second.get());
            }
            sayEditor();
        } else if (command == QLatin1String("record")) {
            // Only the first key combination of the sequence is typed. The command prints no
            // answer of its own, so a driver can send ping to learn that it has been handled.
            const QKeyCombination combo = QKeySequence::fromString(argument, QKeySequence::PortableText)[0];
            editor()->recorder()->clear();
            QTest::keyClick(editor()->recorder(), combo.key(), combo.keyboardModifiers());
        } else if (command == QLatin1String("ok")) {
            editor()->ok();
            sayEditor();
        } else if (command == QLatin1String("cancel")) {
            editor()->cancel();
            sayEditor();
        } else if (command == QLatin1String("ping")) {
            say(QStringLiteral("pong"));
        } else {
            say(QStringLiteral("unknown ") + command);
        }
    }

    static RBShortcutEditor *editor() { return sharedInstance<RBShortcutEditor>(); }
    static void sayEditor()
    {
        say(editor()->window()->isVisible() ? QStringLiteral("editor open") : QStringLiteral("editor closed"));
    }

    // Asks the X server for KEYS on the root window with just the Control and Mod1 bits and waits
    // for the verdict. Nothing here releases a granted grab, so it lasts as long as the program's
    // connection.
    static bool grabPlain(const QString &keys)
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return false;
        xcb_connection_t *connection = x11->connection();
        const QKeyCombination combo = QKeySequence::fromString(keys, QKeySequence::PortableText)[0];
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
        // Qt codes letters in upper case, while the unshifted key carries the lower-case symbol:
        // for Ctrl+Alt+K the look-up is for "k". The result is null when no key has the symbol;
        // otherwise it is a list that must be freed.
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, QChar(char16_t(combo.key())).toLower().unicode());
        xcb_key_symbols_free(symbols);
        if (!codes)
            return false;
        quint16 mods = 0;
        if (combo.keyboardModifiers() & Qt::ControlModifier)
            mods |= XCB_MOD_MASK_CONTROL;
        if (combo.keyboardModifiers() & Qt::AltModifier)
            mods |= XCB_MOD_MASK_1;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The checked request waits for the server, so a grab refused because another client holds
        // the key comes back as an error here and not later in the event queue.
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(codes);
        const bool grabbed = !error;
        free(error);
        return grabbed;
    }

    QWidget m_main; // the main window the panel opens over
    QSocketNotifier m_stdin;
    // Bytes not yet ended by a newline. They stay undecoded, so a UTF-8 character split between
    // two reads is still decoded whole.
    QByteArray m_pending;
    // Owns the shortcuts; the key is the ID used in commands, not the unique identifier.
    std::map<QString, std::unique_ptr<RBShortcut>> m_shortcuts;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    RBHotKeyCenter *center = RBHotKeyCenter::sharedCenter();
    // This reports by unique identifier and so also covers shortcuts that came from load, whereas
    // the "fired" line is printed by ProbeShortcut.
    QObject::connect(center, &RBHotKeyCenter::hotKeyPressed, [](const QString &id) { say(QStringLiteral("hotkey ") + id); });
    // Installed after the centre's filter, so it runs first and sees every press.
    ScriptedAlertPresenter alerts;
    alerts.onPresent = [](const RBAlert &alert) {
        say(QStringLiteral("alert %1|%2|%3").arg(alert.messageText, alert.informativeText, alert.buttons.join(QLatin1Char(','))));
    };
    PressReporter reporter;
    app.installNativeEventFilter(&reporter);
    Probe probe;
    say(QStringLiteral("ready ") + center->backendName());
    return app.exec();
}
