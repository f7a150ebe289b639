/*
 * Keeps the hot keys of the process and runs their actions on a press. The centre owns the table
 * of entries and one backend, chosen when the centre is made. Registration goes through the
 * backend's grab(), whose outcome sets the entry's flags; on X11 a press comes back through the
 * native event filter, is matched against the grabs and is handed to combinationPressed(). The
 * application object has to exist before the first sharedCenter() call: a centre made earlier
 * would stay on the null backend and have no parent to delete it.
 */
#include "core/interface/shortcuts/RBHotKeyCenter.h"

#include <QAbstractNativeEventFilter>
#include <QChar>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

Q_LOGGING_CATEGORY(lcHotKeys, "zerovan.hotkeys")

namespace {

// Accepts everything, grabs nothing.
class NullBackend final : public RBHotKeyCenter::Backend
{
public:
    QString name() const override { return QStringLiteral("null"); }
    bool grabsKeys() const override { return false; }
    RBHotKeyCenter::Outcome grab(const RBHotKeyCombo &) override
    {
        // Logged once per backend, not once per shortcut.
        if (!m_told) {
            m_told = true;
            qCInfo(lcHotKeys) << "Global shortcuts are not available on this display; they are kept but stay inactive";
        }
        return RBHotKeyCenter::Outcome::AcceptedInactive;
    }
    void ungrab(const RBHotKeyCombo &) override {}

private:
    bool m_told = false;
};

// The X11 keysym of a Qt key; 0 when there is none.
xcb_keysym_t keysymForKey(qint32 key)
{
    struct Special
    {
        qint32 key;
        xcb_keysym_t sym;
    };
    static const Special specials[] = {
        {Qt::Key_Escape, 0xff1b},   {Qt::Key_Tab, 0xff09},      {Qt::Key_Backtab, 0xfe20},
        {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d},  {Qt::Key_Enter, 0xff8d},
        {Qt::Key_Insert, 0xff63},   {Qt::Key_Delete, 0xffff},   {Qt::Key_Pause, 0xff13},
        {Qt::Key_Print, 0xff61},    {Qt::Key_SysReq, 0xff15},   {Qt::Key_Clear, 0xff0b},
        {Qt::Key_Home, 0xff50},     {Qt::Key_End, 0xff57},      {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},    {Qt::Key_Down, 0xff54},
        {Qt::Key_PageUp, 0xff55},   {Qt::Key_PageDown, 0xff56}, {Qt::Key_Menu, 0xff67},
        {Qt::Key_Help, 0xff6a},     {Qt::Key_Space, 0x20},
    };
    for (const Special &s : specials) {
        if (s.key == key)
            return s.sym;
    }
    // Both number ranges run without gaps, so the offset carries over: Key_F5 is 4 past Key_F1 and
    // gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + xcb_keysym_t(key - Qt::Key_F1);
    if (key > 0x20 && key < 0x100) {
        // Qt names letters by their capitals; the keymap's first level holds the small ones.
        return xcb_keysym_t(QChar(char16_t(key)).toLower().unicode());
    }
    // Beyond Latin-1, X11 writes a keysym as the Unicode code point plus 0x01000000. Key 0x416 is
    // lowered to 0x436 and gives 0x01000436.
    if (key >= 0x100 && key < 0x110000 && !(key & 0x01000000))
        return 0x01000000 | xcb_keysym_t(QChar::toLower(char32_t(key)));
    return 0;
}

// Maps Alt to Mod1 and Meta to Mod4, the usual X11 layout. Ctrl+Alt becomes 0x04 | 0x08 = 0x0c;
// other Qt modifier bits are dropped.
quint16 xModifiers(quint32 modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Cuts the lock bits from a press before it is compared. Ctrl+Alt with Num Lock on arrives as 0x1c
// and is matched as 0x0c, so this mask has to cover what xModifiers() can produce and nothing from
// lockVariants.
constexpr quint16 relevantMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// A grab matches one exact modifier state, so Caps Lock and Num Lock (Mod2)
// each need their own.
constexpr quint16 lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Passive key grabs on every root window; presses arrive through the
// platform's event stream, read by a native event filter.
class X11Backend final : public RBHotKeyCenter::Backend, public QAbstractNativeEventFilter
{
public:
    X11Backend(xcb_connection_t *connection, RBHotKeyCenter *center)
        : m_connection(connection), m_center(center), m_symbols(xcb_key_symbols_alloc(connection))
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
            m_roots.append(it.data->root);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // The application pointer may already be null when the centre is deleted as the application's
    // child, hence the test. The flush matters because xcb only buffers the ungrab requests.
    ~X11Backend() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        for (const Grab &grab : std::as_const(m_grabs))
            ungrabKeys(grab);
        xcb_flush(m_connection);
        xcb_key_symbols_free(m_symbols);
    }

    QString name() const override { return QStringLiteral("x11"); }

    // Sends the grab requests for all roots, keycodes and lock variants first and checks them
    // afterwards, so the server is not waited for after each one. One root and one keycode make
    // four requests. The combination counts as grabbed only if none of them fails.
    RBHotKeyCenter::Outcome grab(const RBHotKeyCombo &combo) override
    {
        Grab grab{combo, keycodesFor(combo.keyCode), xModifiers(combo.modifiers)};
        if (grab.keycodes.isEmpty()) {
            qCInfo(lcHotKeys) << "No key of this keyboard gives" << combo.keyCode << "; the shortcut stays inactive";
            return RBHotKeyCenter::Outcome::AcceptedInactive;
        }
        QList<xcb_void_cookie_t> cookies;
        for (xcb_window_t root : std::as_const(m_roots)) {
            for (xcb_keycode_t keycode : std::as_const(grab.keycodes)) {
                for (quint16 lock : lockVariants)
                    cookies.append(xcb_grab_key_checked(m_connection, 1, root, grab.modifiers | lock, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        bool taken = false;
        bool failed = false;
        // The loop goes on after a failure, because each checked request has to have its error
        // collected and freed. XCB_ACCESS means that another client holds the key; it decides the
        // outcome even when other errors occurred too.
        for (const xcb_void_cookie_t &cookie : std::as_const(cookies)) {
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                (error->error_code == XCB_ACCESS ? taken : failed) = true;
                free(error);
            }
        }
        // Some variants may have succeeded before one failed; without this they would go on
        // swallowing keys for a shortcut that is not in m_grabs.
        if (taken || failed) {
            // Only our own grabs are let go; another client's stay as they are.
            ungrabKeys(grab);
            xcb_flush(m_connection);
            if (!taken) {
                qCWarning(lcHotKeys) << "The X server refused the shortcut" << combo.keyCode << combo.modifiers;
                return RBHotKeyCenter::Outcome::AcceptedInactive;
            }
            return RBHotKeyCenter::Outcome::Taken;
        }
        m_grabs.append(grab);
        return RBHotKeyCenter::Outcome::Registered;
    }

    // Releases the keycodes stored at grab time instead of looking them up again, since the keymap
    // may have changed in between.
    void ungrab(const RBHotKeyCombo &combo) override
    {
        for (qsizetype i = 0; i < m_grabs.size(); ++i) {
            if (m_grabs[i].combo == combo) {
                ungrabKeys(m_grabs[i]);
                m_grabs.removeAt(i);
                xcb_flush(m_connection);
                return;
            }
        }
    }

    // Returning true consumes the event, so Qt does not see it; this happens only for a press that
    // matches a grab.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit only marks events sent by another client with SendEvent; the type is in the
        // other seven.
        const quint8 type = event->response_type & 0x7f;
        // Keeps the symbol table current for later keycodesFor() calls. The event still goes on to
        // Qt, which needs it for its own keymap.
        if (type == XCB_MAPPING_NOTIFY) {
            xcb_refresh_keyboard_mapping(m_symbols, reinterpret_cast<xcb_mapping_notify_event_t *>(event));
            return false;
        }
        if (type != XCB_KEY_PRESS)
            return false;
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        if (!m_roots.contains(press->event))
            return false;
        const quint16 state = press->state & relevantMask;
        for (const Grab &grab : std::as_const(m_grabs)) {
            if (grab.modifiers == state && grab.keycodes.contains(press->detail)) {
                const RBHotKeyCombo combo = grab.combo; // the centre may change m_grabs
                m_center->combinationPressed(combo);
                return true;
            }
        }
        return false;
    }

private:
    struct Grab
    {
        RBHotKeyCombo combo;
        QList<xcb_keycode_t> keycodes;
        quint16 modifiers = 0;
    };

    // Gives the keys that carry the symbol, without duplicates, as one symbol can sit on several
    // keys. The list is empty when the Qt key has no keysym or the keyboard lacks it. The array
    // from xcb ends with XCB_NO_SYMBOL and belongs to the caller, hence the free().
    QList<xcb_keycode_t> keycodesFor(qint32 key) const
    {
        QList<xcb_keycode_t> keycodes;
        const xcb_keysym_t sym = keysymForKey(key);
        if (!sym)
            return keycodes;
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, sym)) {
            for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
                if (!keycodes.contains(*code))
                    keycodes.append(*code);
            }
            free(codes);
        }
        return keycodes;
    }

    // Has to run through the same roots, keycodes and lock variants as grab(), or some grabs would
    // stay behind. Callers flush the connection.
    void ungrabKeys(const Grab &grab)
    {
        for (xcb_window_t root : std::as_const(m_roots)) {
            for (xcb_keycode_t keycode : grab.keycodes) {
                for (quint16 lock : lockVariants)
                    xcb_ungrab_key(m_connection, keycode, root, grab.modifiers | lock);
            }
        }
    }

    xcb_connection_t *m_connection;
    RBHotKeyCenter *m_center;
    xcb_key_symbols_t *m_symbols;
    QList<xcb_window_t> m_roots;
    QList<Grab> m_grabs;
};

// Null selects the null backend. A non-empty WAYLAND_DISPLAY counts as a Wayland session even when
// Qt itself runs on the xcb platform.
xcb_connection_t *x11Connection()
{
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!gui || QGuiApplication::platformName() != QLatin1String("xcb") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return nullptr;
    auto *x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

namespace {
// A QPointer, so it turns null by itself when the application deletes the centre; existingCenter()
// relies on this.
QPointer<RBHotKeyCenter> theCenter;
}

// The centre is built without a backend and given one afterwards, because X11Backend needs the
// centre's pointer in its constructor.
RBHotKeyCenter *RBHotKeyCenter::sharedCenter()
{
    if (!theCenter) {
        auto *made = new RBHotKeyCenter(nullptr);
        if (xcb_connection_t *connection = x11Connection())
            made->m_backend = std::make_unique<X11Backend>(connection, made);
        else
            made->m_backend = std::make_unique<NullBackend>();
        // Goes with the application, so the grabs are let go while the
        // connection to the display is still open.
        made->setParent(QCoreApplication::instance());
        theCenter = made;
    }
    return theCenter;
}

RBHotKeyCenter *RBHotKeyCenter::existingCenter()
{
    return theCenter;
}

RBHotKeyCenter::RBHotKeyCenter(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {}

RBHotKeyCenter::~RBHotKeyCenter() = default;

QString RBHotKeyCenter::backendName() const
{
    return m_backend->name();
}

RBHotKeyCenter::Outcome RBHotKeyCenter::registerHotKey(const QString &identifier, const RBHotKeyCombo &combo,
                                                       QObject *context, std::function<void()> action)
{
    // Has to come before the search for duplicates, or a hot key registered again with its old
    // combination would find itself and report Taken.
    unregisterHotKey(identifier);
    HotKey hotKey{combo, context, std::move(action)};
    Outcome outcome = Outcome::AcceptedInactive;
    if (combo.isValid()) {
        // Tests `wanted` rather than `active`, so two hot keys cannot claim one combination during
        // a pause, when nothing is grabbed. Entries that were accepted inactive do not block
        // others.
        for (const HotKey &other : std::as_const(m_hotKeys)) {
            if (other.wanted && other.combo == combo)
                return Outcome::Taken;
        }
        // The outcome here is provisional: the real grab happens in setPaused(false) and may still
        // fail. The null backend skips this branch, so it reports AcceptedInactive in a pause as
        // well.
        if (m_paused && m_backend->grabsKeys()) {
            outcome = Outcome::Registered; // grabbed when the pause ends
            hotKey.wanted = true;
        } else {
            outcome = m_backend->grab(combo);
            if (outcome == Outcome::Taken)
                return outcome;
            hotKey.wanted = hotKey.active = outcome == Outcome::Registered;
        }
    }
    // An invalid combination arrives here too, with both flags false, so the identifier is known
    // but never grabbed.
    m_hotKeys.insert(identifier, std::move(hotKey));
    return outcome;
}

void RBHotKeyCenter::unregisterHotKey(const QString &identifier)
{
    const auto it = m_hotKeys.constFind(identifier);
    if (it == m_hotKeys.cend())
        return;
    if (it->active)
        m_backend->ungrab(it->combo);
    m_hotKeys.erase(it);
}

bool RBHotKeyCenter::isRegistered(const QString &identifier) const
{
    return m_hotKeys.contains(identifier);
}

// An unknown identifier yields a default HotKey, hence false here and an empty combination in
// comboForIdentifier().
bool RBHotKeyCenter::isActive(const QString &identifier) const
{
    return m_hotKeys.value(identifier).active;
}

RBHotKeyCombo RBHotKeyCenter::comboForIdentifier(const QString &identifier) const
{
    return m_hotKeys.value(identifier).combo;
}

// `wanted` carries an entry across the pause: pausing turns wanted/active from true/true to
// true/false, and resuming grabs what is still wanted. A grab that fails on resuming clears both
// flags, so later pauses do not try it again.
void RBHotKeyCenter::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    for (auto it = m_hotKeys.begin(); it != m_hotKeys.end(); ++it) {
        if (paused && it->active) {
            m_backend->ungrab(it->combo);
            it->active = false;
        } else if (!paused && it->wanted && !it->active) {
            const Outcome outcome = m_backend->grab(it->combo);
            it->active = outcome == Outcome::Registered;
            it->wanted = it->active;
            if (outcome == Outcome::Taken)
                qCWarning(lcHotKeys).noquote() << "The shortcut" << it.key() << "was taken meanwhile; it stays inactive";
        }
    }
}

// Identifier, context and action are copied first because the action may register or remove hot
// keys, which can invalidate the iterator; for the same reason the loop ends after the first
// match. The signal is sent even when the context is gone and the action is skipped.
void RBHotKeyCenter::combinationPressed(const RBHotKeyCombo &combo)
{
    for (auto it = m_hotKeys.cbegin(); it != m_hotKeys.cend(); ++it) {
        if (it->active && it->combo == combo) {
            const QString identifier = it.key();
            const QPointer<QObject> context = it->context;
            const std::function<void()> action = it->action;
            if (context && action)
                action();
            emit hotKeyPressed(identifier);
            return;
        }
    }
}
