/*
 * Holds the names, host, status and privilege levels of a chat user and tells the persons holding
 * it when one of them changes. A setter compares, stores and signals, then tellHolders runs a
 * callback on each holder, which may destroy the identity on the way. Masks, labels and prefixes
 * are computed from the stored fields on request. To keep an identity small, seldom needed values
 * sit in a separate block made on first use, and common privilege lists are packed into one
 * integer.
 */
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVIPCProxy.h"

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVModelLists_p.h"
#include "core/model/mirroring/ZVModelSupport_p.h"
#include "core/utilities/observing/TQImageTransformers.h"
#include "core/utilities/text/ZVSharedTexts.h"
#include "core/utilities/text/ZVStringTables.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

namespace {

// Shared by the dictionary and, except for the hostname, by the archive: with another text here,
// values archived under the old key are no longer found.
const QString kNickname = QStringLiteral("nickname");
const QString kUsername = QStringLiteral("username");
const QString kRealname = QStringLiteral("realname");
const QString kHostname = QStringLiteral("hostname");

// Whether a host label read as a decimal integer from its start (blanks
// skipped, an optional sign, digits) is not 0.
bool leadingNumberIsNonZero(const QString &label)
{
    // Stops at the first digit other than 0 or at the first character that is no digit: "07" and
    // "-3x" give true, "0", "0a" and "com" give false.
    qsizetype i = 0;
    while (i < label.size() && label.at(i).isSpace())
        ++i;
    if (i < label.size() && (label.at(i) == QLatin1Char('+') || label.at(i) == QLatin1Char('-')))
        ++i;
    for (; i < label.size(); ++i) {
        const QChar c = label.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        if (c != QLatin1Char('0'))
            return true;
    }
    return false;
}

QString label(const char *key) { return ZVStringTables::localizable(QLatin1String(key)); }

// The identities telling their holders of a change on this thread, innermost
// first: an identity destroyed meanwhile marks its records gone. Kept here
// rather than in each identity, as a chat's members come by the ten thousand.
struct Telling;
thread_local Telling *t_telling = nullptr;
// Lives on the stack of tellHolders and links itself in front of the thread's list; the destructor
// unlinks it, so nested tellings have to end in reverse order.
struct Telling
{
    explicit Telling(const ZVAbstractIdentity *who) : identity(who), outer(t_telling) { t_telling = this; }
    ~Telling() { t_telling = outer; }
    // The list holds the address of the record, so a copy would unlink itself a second time.
    Telling(const Telling &) = delete;
    Telling &operator=(const Telling &) = delete;
    const ZVAbstractIdentity *identity;
    bool gone = false;
    Telling *outer;
};

constexpr int kLevelBits = 4;
// Eight levels of 4 bits each fill the 32-bit word.
constexpr int kMaxPackedLevels = 32 / kLevelBits;

// The list packed into m_levels' form; false when it has another form.
bool packLevels(const QVariantList &levels, quint32 *packed)
{
    if (levels.size() > kMaxPackedLevels)
        return false;
    // The first level takes the lowest bits: 4 followed by 1 becomes 0x14. The caller's word is
    // written only once the whole list has passed.
    quint32 out = 0;
    int shift = 0;
    for (const QVariant &level : levels) {
        // Integer types only: a text or a fraction that converts to a number would read back from
        // the packed form as something else.
        switch (level.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            break;
        default:
            return false;
        }
        const qlonglong value = level.toLongLong();
        // Only 1 to 15 fit. A 0 is refused because unpacking stops when the remaining bits are 0,
        // so a 0 at the end of the list would be lost.
        if (value < 1 || value >= (1 << kLevelBits))
            return false;
        out |= quint32(value) << shift;
        shift += kLevelBits;
    }
    *packed = out;
    return true;
}

} // namespace

// Username and hostname start empty rather than null, which matters to fillDictionary: it sends an
// empty text but leaves out a null one.
ZVAbstractIdentity::ZVAbstractIdentity(QObject *parent)
    // Sent whole with its person (see ZVAbstractPerson).
    : ZVAbstractIPC(HeldUntilWired, parent),
      m_username(QLatin1String("")),
      m_hostname(QLatin1String(""))
{
}

ZVAbstractIdentity::~ZVAbstractIdentity()
{
    // Goes through the whole list, not just its head, since a callback may have started another
    // telling for this same identity.
    for (Telling *telling = t_telling; telling; telling = telling->outer)
        if (telling->identity == this)
            telling->gone = true;
    // Holders keep a plain pointer back to the identity. It is cleared only where it still points
    // here, as a person may have taken another identity by now.
    ZVAbstractPerson *holder = firstHolder();
    if (holder && holder->m_identity == this)
        holder->m_identity = nullptr;
    if (Occasional *block = occasionalBlock()) {
        for (ZVAbstractPerson *person : std::as_const(block->moreHolders))
            if (person->m_identity == this)
                person->m_identity = nullptr;
        // Comes last, because the loop above walks a list stored inside the block.
        delete block;
    }
}

// --- keys ----------------------------------------------------------------------

void ZVAbstractIdentity::setNickname(const QString &nickname)
{
    // The order in this chain matters: tellHolders returns false once a callback has destroyed
    // this identity, and the second round must then not run, as it would read freed members.
    if (setText(m_nickname, nickname, &ZVAbstractIdentity::nicknameChanged)
        && tellHolders(&ZVAbstractPerson::nicknameDidChange))
        tellHolders(&ZVAbstractPerson::identityRowFieldDidChange);
}

void ZVAbstractIdentity::setUsername(const QString &username)
{
    if (setText(m_username, username, &ZVAbstractIdentity::usernameChanged))
        tellHolders(&ZVAbstractPerson::identityRowFieldDidChange);
}

void ZVAbstractIdentity::setHostname(const QString &hostname)
{
    // The members of a large chat share a few hundred hosts: a new one is
    // taken from the pool, so equal hosts are one text.
    if (setText(m_hostname, ZVModelSupport::sameText(m_hostname, hostname) ? hostname : ZVSharedTexts::shared(hostname),
                &ZVAbstractIdentity::hostnameChanged))
        tellHolders(&ZVAbstractPerson::identityRowFieldDidChange);
}

QString ZVAbstractIdentity::realname() const
{
    // Only a text with content needs the block. Without one, the flag alone tells null from empty.
    if (occasionalBlock() && !occasionalBlock()->realname.isEmpty())
        return occasionalBlock()->realname;
    return m_realnameNull ? QString() : QString(QLatin1String(""));
}

void ZVAbstractIdentity::storeRealname(const QString &realname)
{
    // An empty or null name does not create a block, but an existing block must be emptied, or
    // realname() would go on returning the old text.
    m_realnameNull = realname.isNull();
    if (!realname.isEmpty())
        occasional().realname = realname;
    else if (occasionalBlock())
        occasionalBlock()->realname = QString();
}

void ZVAbstractIdentity::setRealname(const QString &realname)
{
    ensureKeyHooks();
    const QString old = this->realname();
    // Qt counts a null and an empty string as equal, so the null state is compared as well; going
    // from one to the other is a change, since only the empty one is sent.
    if (old == realname && old.isNull() == realname.isNull())
        return;
    storeRealname(realname);
    notifyKey(&ZVAbstractIdentity::realnameChanged);
    tellHolders(&ZVAbstractPerson::identityRowFieldDidChange);
}

QString ZVAbstractIdentity::awayMessage() const
{
    // The stored message survives a change of status but is shown only while away: after coming
    // back the result is empty, and with the next away status the old text appears again unless it
    // was replaced.
    return m_status == StatusAway && occasionalBlock() ? occasionalBlock()->awayMessage : QString(QLatin1String(""));
}

void ZVAbstractIdentity::setAwayMessage(const QString &awayMessage)
{
    // Returns before occasional() below, which would create a block just to hold an empty text.
    if (!occasionalBlock() && !awayMessage.isNull() && awayMessage.isEmpty())
        return; // the message every identity starts with
    if (setText(occasional().awayMessage, awayMessage, &ZVAbstractIdentity::awayMessageChanged))
        tellHolders(&ZVAbstractPerson::identityStatusDidChange);
}

QVariantList ZVAbstractIdentity::privileges() const
{
    if (occasionalBlock() && occasionalBlock()->otherPrivileges)
        return *occasionalBlock()->otherPrivileges;
    QVariantList levels;
    // Unpacks from the lowest bits, which restores the order: 0x14 gives 4, then 1.
    for (quint32 packed = m_levels; packed; packed >>= kLevelBits)
        levels.append(int(packed & ((1u << kLevelBits) - 1)));
    return levels;
}

void ZVAbstractIdentity::setPrivileges(const QVariantList &privileges)
{
    ensureKeyHooks();
    if (RBValuesEqual(QVariant(this->privileges()), QVariant(privileges)))
        return;
    // Just one form is in use at a time. Readers look at otherPrivileges first, so it has to be
    // reset when the list packs; a list such as 20 or nine levels goes there whole, and m_levels
    // is zeroed.
    quint32 packed = 0;
    if (packLevels(privileges, &packed)) {
        m_levels = packed;
        if (occasionalBlock())
            occasionalBlock()->otherPrivileges.reset();
    } else {
        m_levels = 0;
        occasional().otherPrivileges = privileges;
    }
    notifyKey(&ZVAbstractIdentity::privilegesChanged);
    tellHolders(&ZVAbstractPerson::identityPrivilegesDidChange);
}

void ZVAbstractIdentity::setStatus(qint16 status)
{
    // As in setNickname, the second round runs only if the identity outlived the first.
    if (setKeyValue(m_status, status, &ZVAbstractIdentity::statusChanged)
        && tellHolders(&ZVAbstractPerson::identityStatusDidChange))
        tellHolders(&ZVAbstractPerson::identityRowFieldDidChange);
}

// --- holders ---------------------------------------------------------------------

ZVAbstractIdentity::Occasional &ZVAbstractIdentity::occasional() const
{
    if (Occasional *block = occasionalBlock())
        return *block;
    auto *block = new Occasional;
    // The word holds either the first holder or the block's address, so the holder is moved into
    // the block before the word is overwritten.
    block->firstHolder = reinterpret_cast<ZVAbstractPerson *>(m_holderOrBlock);
    // The lowest bit marks a block. It is free for that because both kinds of object are aligned
    // to more than one byte.
    m_holderOrBlock = reinterpret_cast<quintptr>(block) | 1;
    return *block;
}

void ZVAbstractIdentity::setFirstHolder(ZVAbstractPerson *person)
{
    if (Occasional *block = occasionalBlock())
        block->firstHolder = person;
    else
        m_holderOrBlock = reinterpret_cast<quintptr>(person);
}

bool ZVAbstractIdentity::holds(const ZVAbstractPerson *person) const
{
    // The null test comes first, or a null person would match the empty first place.
    return person && (firstHolder() == person || (occasionalBlock() && occasionalBlock()->moreHolders.contains(person)));
}

void ZVAbstractIdentity::addHolder(ZVAbstractPerson *person)
{
    if (!person || holds(person))
        return;
    // One holder fits in the word itself; the block is needed only from the second on.
    if (!firstHolder())
        setFirstHolder(person);
    else
        occasional().moreHolders.append(person);
}

void ZVAbstractIdentity::removeHolder(ZVAbstractPerson *person)
{
    if (occasionalBlock())
        occasionalBlock()->moreHolders.removeAll(person);
    if (firstHolder() == person) {
        // The next in order becomes the first.
        setFirstHolder(nullptr);
        // Keeps the rule that further holders exist only behind a first one, on which addHolder
        // and tellHolders rely. With A, B, C held, removing A makes B the first and leaves C in
        // the list.
        if (Occasional *block = occasionalBlock(); block && !block->moreHolders.isEmpty()) {
            block->firstHolder = block->moreHolders.front();
            block->moreHolders.remove(0);
        }
    }
}

// The result says whether this identity still exists, not whether anybody heard the change;
// without holders it is therefore true. Callers must not touch a member after false.
bool ZVAbstractIdentity::tellHolders(void (ZVAbstractPerson::*heard)())
{
    if (!firstHolder())
        return true;
    // A holder may let go of this identity, or another holder, meanwhile:
    // each is checked against the live list before it hears the change.
    // A record on the stack rather than a guarded pointer, whose shared
    // block would stay with every identity.
    QVarLengthArray<ZVAbstractPerson *, 4> holders{firstHolder()};
    if (occasionalBlock())
        holders.append(occasionalBlock()->moreHolders.constData(), occasionalBlock()->moreHolders.size());
    Telling telling(this);
    for (ZVAbstractPerson *person : holders) {
        // Has to come before holds(), which reads members that are freed once the record says
        // gone.
        if (telling.gone)
            break;
        if (holds(person))
            (person->*heard)();
    }
    // Reads the record on the stack only, so it works even after the identity is destroyed.
    return !telling.gone;
}

QImage ZVAbstractIdentity::statusImage() const
{
    // The cache sits in the block, so asking for the image creates one even though the method is
    // const.
    Occasional &cache = occasional();
    // A null image does not count as cached: when no image could be made, the next call tries
    // again.
    if (!cache.statusImage.isNull() && m_status == cache.lastStatus)
        return cache.statusImage;
    cache.lastStatus = m_status;
    TQStatusToImageTransformer *transformer = TQStatusToImageTransformer::sharedTransformer();
    cache.statusImage = transformer ? transformer->transformedValue(int(m_status)).value<QImage>() : QImage();
    return cache.statusImage;
}

// --- privileges ----------------------------------------------------------------

bool ZVAbstractIdentity::hasPrivilege(qint16 level) const
{
    // Compares the packed bits directly, without building the list that privileges() returns.
    // Packed levels are at least 1, so asking for 0 gives false here.
    if (!(occasionalBlock() && occasionalBlock()->otherPrivileges)) {
        for (quint32 packed = m_levels; packed; packed >>= kLevelBits)
            if (qint16(packed & ((1u << kLevelBits) - 1)) == level)
                return true;
        return false;
    }
    for (const QVariant &held : std::as_const(*occasionalBlock()->otherPrivileges)) {
        bool ok = false;
        const qint64 value = held.toLongLong(&ok);
        // Without the check, a value that is no number would convert to 0 and match level 0.
        if (ok && value == level)
            return true;
    }
    return false;
}

qint16 ZVAbstractIdentity::highestPrivilege() const
{
    // Also the answer for an empty list; negative values in the unpacked list do not lower it.
    qint16 highest = 0;
    if (!(occasionalBlock() && occasionalBlock()->otherPrivileges)) {
        for (quint32 packed = m_levels; packed; packed >>= kLevelBits)
            highest = qMax(highest, qint16(packed & ((1u << kLevelBits) - 1)));
        return highest;
    }
    for (const QVariant &held : std::as_const(*occasionalBlock()->otherPrivileges)) {
        const auto value = qint16(held.toInt());
        if (value > highest)
            highest = value;
    }
    return highest;
}

QString ZVAbstractIdentity::readablePrivileges() const
{
    // Collects a label for each role held, in this fixed order rather than that of the list. Two
    // roles share the CHANNEL_ADMIN text, so they are tested together and it appears once.
    QStringList labels;
    if (isServerOp())
        labels.append(label("SERVER_OP"));
    if (isChannelOwner())
        labels.append(label("CHANNEL_OWNER"));
    if (isChannelAdmin() || isSpecial())
        labels.append(label("CHANNEL_ADMIN"));
    if (isChannelOp())
        labels.append(label("CHANNEL_OP"));
    if (isChannelHalfop())
        labels.append(label("HALP_OP"));
    if (isVoice())
        labels.append(label("VOICED_USER"));
    // Only when no role matched; it never stands beside another label.
    if (labels.isEmpty())
        labels.append(label("REGULAR_USER"));
    return capitalizedWords(labels.join(QStringLiteral(", ")));
}

QString ZVAbstractIdentity::prefixablePrivileges() const
{
    // Gives a single sign, the first that matches: an owner who also has voice gets "~" alone. A
    // server operator without a channel role gets an empty text.
    if (isChannelOwner())
        return QStringLiteral("~");
    if (isSpecial())
        return QStringLiteral("!");
    if (isChannelAdmin())
        return QStringLiteral("&");
    if (isChannelOp())
        return QStringLiteral("@");
    if (isChannelHalfop())
        return QStringLiteral("%");
    if (isVoice())
        return QStringLiteral("+");
    return QStringLiteral("");
}

QString ZVAbstractIdentity::capitalizedWords(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Only white space starts a new word, and the remaining letters are lowered: "CHANNEL op"
    // becomes "Channel Op", "half-op" becomes "Half-op".
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            out.append(c);
            wordStart = true;
        } else {
            out.append(wordStart ? c.toUpper() : c.toLower());
            wordStart = false;
        }
    }
    return out;
}

// --- masks -----------------------------------------------------------------------

QString ZVAbstractIdentity::userhost() const
{
    // Needs both parts, unlike userAtHost, which makes do with the one it has.
    if (m_username.isEmpty() || m_hostname.isEmpty())
        return QStringLiteral("");
    // Made for every shown line: joined directly, without parsing a pattern.
    QString joined;
    joined.reserve(m_username.size() + 1 + m_hostname.size());
    return joined.append(m_username).append(QLatin1Char('@')).append(m_hostname);
}

QString ZVAbstractIdentity::userAtHost() const
{
    if (!m_username.isEmpty() && !m_hostname.isEmpty())
        return QStringLiteral("%1@%2").arg(m_username, m_hostname);
    // With one part missing the other stands alone, without the "@".
    if (!m_username.isEmpty())
        return m_username;
    if (!m_hostname.isEmpty())
        return m_hostname;
    return QStringLiteral("");
}

QString ZVAbstractIdentity::mask() const
{
    // Without both parts the nickname is the only thing left to match on.
    if (m_hostname.isEmpty() || m_username.isEmpty())
        return nickname() + QStringLiteral("!*@*");
    QStringList labels = m_hostname.split(QLatin1Char('.'));
    // A host of one label is kept whole, since a star in its place would match every host.
    if (labels.size() < 2)
        return QStringLiteral("*!%1@%2").arg(m_username, m_hostname);
    // A numeric address keeps its network part, a name its domain.
    if (leadingNumberIsNonZero(labels.last()))
        labels.last() = QStringLiteral("*");
    else
        labels.first() = QStringLiteral("*");
    return QStringLiteral("*!%1@%2").arg(m_username, labels.join(QLatin1Char('.')));
}

QString ZVAbstractIdentity::banMask() const
{
    // Leaves the username open and keeps the host whole, so it covers everybody on that host,
    // whatever their names; mask() keeps the username and opens part of the host.
    if (!m_hostname.isEmpty())
        return QStringLiteral("*!*@%1").arg(m_hostname);
    return nickname() + QStringLiteral("!*@*");
}

QString ZVAbstractIdentity::nuh() const
{
    // The full form needs both parts; if either is missing, the same pattern as in mask() is
    // returned.
    if (!m_username.isEmpty() && !m_hostname.isEmpty())
        return QStringLiteral("%1!%2@%3").arg(nickname(), m_username, m_hostname);
    return nickname() + QStringLiteral("!*@*");
}

// --- mirroring and archives ------------------------------------------------------

void ZVAbstractIdentity::nilify()
{
    ZVAbstractIPC::nilify();
    // Null rather than empty, so that fillDictionary leaves the hostname out. The fields are set
    // directly, without signals or word to the holders.
    m_hostname = QString();
    occasional().awayMessage = QString();
    // Both forms of the privileges are cleared; with only m_levels at 0, a list in the block would
    // still be returned.
    occasional().otherPrivileges.reset();
    m_levels = 0;
}

QVariantMap ZVAbstractIdentity::dictionary() const
{
    noteWired();
    // The flag goes with the way the result is taken: false with map() here, true with record() in
    // snapshotDictionary.
    ZVModelLists::WireFields d(false);
    fillDictionary(d);
    return d.map();
}

QVariant ZVAbstractIdentity::snapshotDictionary() const
{
    noteWired();
    // Self identities add keys of their own in dictionary().
    if (isSelfIdentity())
        return dictionary();
    ZVModelLists::WireFields d(true);
    fillDictionary(d);
    return d.record();
}

void ZVAbstractIdentity::fillDictionary(ZVModelLists::WireFields &d) const
{
    // Null texts are left out while empty ones are sent, so the receiver can tell the two apart.
    // Status and privileges are put in unconditionally.
    d.insert(QStringLiteral("description"), description());
    if (!isSelfIdentity() && !m_nickname.isNull())
        d.insert(kNickname, m_nickname);
    d.insert(QStringLiteral("status"), m_status);
    if (!m_username.isNull())
        d.insert(kUsername, m_username);
    if (const QString realname = this->realname(); !realname.isNull())
        d.insert(kRealname, realname);
    if (!m_hostname.isNull())
        d.insert(kHostname, m_hostname);
    d.insert(QStringLiteral("privileges"), privileges());
    const QString away = awayMessage();
    if (!away.isNull())
        d.insert(QStringLiteral("awayMessage"), away);
}

bool ZVAbstractIdentity::shouldPropagateValueChangesForKey(const QString &key) const
{
    // Values computed from other keys: the twin computes them itself.
    static const QSet<QString> derived{
        QStringLiteral("statusImage"),        QStringLiteral("userhost"),
        QStringLiteral("nuh"),                QStringLiteral("mask"),
        QStringLiteral("banMask"),            QStringLiteral("userAtHost"),
        QStringLiteral("highestPrivilege"),   QStringLiteral("readablePrivileges"),
        QStringLiteral("prefixablePrivileges"),
    };
    // A newly added computed key belongs in the set above; otherwise the base class decides about
    // it.
    if (derived.contains(key))
        return false;
    return ZVAbstractIPC::shouldPropagateValueChangesForKey(key);
}

void ZVAbstractIdentity::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIPC::encodeWithCoder(coder);
    // The same test guards the decoding in initWithCoder, so both sides agree on whether the
    // nickname is there. Hostname, status, privileges and away message are not archived here.
    if (!isSelfIdentity())
        coder.encodeValue(m_nickname, kNickname);
    coder.encodeValue(m_username, kUsername);
    coder.encodeValue(realname(), kRealname);
}

void ZVAbstractIdentity::initWithCoder(RBCoder &coder)
{
    ZVAbstractIPC::initWithCoder(coder);
    // A new object: its fields are filled without announcing anything.
    if (!isSelfIdentity())
        m_nickname = coder.decodeString(kNickname);
    m_username = coder.decodeString(kUsername);
    // Goes through storeRealname so that the null flag and the block agree with the decoded text.
    storeRealname(coder.decodeString(kRealname));
}

ZV_CODING_CLASS(ZVAbstractIdentity);
