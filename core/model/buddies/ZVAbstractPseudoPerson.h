#pragma once
// An entry of the buddy list or of the ignore-filter list: a pattern on one
// network, optionally linked to an address-book card and, while a matching
// user is online, to that user's person.
//
// The pattern (`content`) is an IRC glob over nick!user@host: "*" stands for
// any run of characters, "?" for one character, and every other character
// for itself ("nick[away]" matches only that text). It is matched
// case-insensitively and unanchored, so a buddy's bare nickname matches any
// mask that contains it. An empty content keeps the previous expression.
//
// A filter carries eight permission flags (unset, or a truth value), which
// the rule controller reads from the filter's wire dictionary; the agent's
// filter class adds them there and to its archive.
//
// Entries send their changes from both programs at all times: "content", the
// eight flags and the real person (as "realPersonDictionary") cross; the
// address-book identifier and the network identifier travel only in the
// wire dictionary and the archive.

#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/utilities/text/TQRegex.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>

class ZVAbstractNetwork;

// Accessors of one permission flag (its change signal is declared below).
#define ZV_PSEUDO_PERSON_FLAG(name, setter, signal)                                                   \
    QVariant name() const { return m_##name; }                                                       \
    void setter(const QVariant &value) { setFlag(m_##name, value, &ZVAbstractPseudoPerson::signal); }

class ZVAbstractPseudoPerson : public ZVAbstractIPC
{
    Q_OBJECT
    Q_MOC_INCLUDE("core/model/directory/ZVAbstractNetwork.h")
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString addressBookID READ addressBookID WRITE setAddressBookID NOTIFY addressBookIDChanged)
    Q_PROPERTY(QVariant publicAllowed READ publicAllowed WRITE setPublicAllowed NOTIFY publicAllowedChanged)
    Q_PROPERTY(QVariant privateAllowed READ privateAllowed WRITE setPrivateAllowed NOTIFY privateAllowedChanged)
    Q_PROPERTY(QVariant otherAllowed READ otherAllowed WRITE setOtherAllowed NOTIFY otherAllowedChanged)
    Q_PROPERTY(QVariant highlightsAllowed READ highlightsAllowed WRITE setHighlightsAllowed NOTIFY highlightsAllowedChanged)
    Q_PROPERTY(QVariant embeddingAllowed READ embeddingAllowed WRITE setEmbeddingAllowed NOTIFY embeddingAllowedChanged)
    Q_PROPERTY(QVariant ctcpAllowed READ ctcpAllowed WRITE setCtcpAllowed NOTIFY ctcpAllowedChanged)
    Q_PROPERTY(QVariant dccAllowed READ dccAllowed WRITE setDccAllowed NOTIFY dccAllowedChanged)
    Q_PROPERTY(QVariant jpqAllowed READ jpqAllowed WRITE setJpqAllowed NOTIFY jpqAllowedChanged)
    Q_PROPERTY(ZVAbstractPerson *realPerson READ realPerson WRITE setRealPerson NOTIFY realPersonChanged)
    Q_PROPERTY(QVariantMap realPersonDictionary READ realPersonDictionary WRITE setRealPersonDictionary)
    Q_PROPERTY(QString networkUUID READ networkUUID WRITE setNetworkUUID NOTIFY networkUUIDChanged)
    Q_PROPERTY(ZVAbstractNetwork *network READ network)
    Q_PROPERTY(QString networkName READ networkName)

public:
    // The eight permission flags, in the order of the ignore questions' table.
    static const QStringList FlagKeys;

    Q_INVOKABLE explicit ZVAbstractPseudoPerson(QObject *parent = nullptr);
    ~ZVAbstractPseudoPerson() override;

    // Sets the content and the network's identifier.
    void initWithContentOnNetwork(const QString &content, ZVAbstractNetwork *network);
    template<class T>
    static T *pseudoPersonWithContent(const QString &content, ZVAbstractNetwork *network)
    {
        T *entry = new T();
        entry->initWithContentOnNetwork(content, network);
        return entry;
    }

    // --- keys ---------------------------------------------------------------------
    // Unset (null) at creation.
    QString content() const { return m_content; }
    void setContent(const QString &content);
    QString addressBookID() const { return m_addressBookID; }
    void setAddressBookID(const QString &identifier);
    QString networkUUID() const { return m_networkUUID; }
    void setNetworkUUID(const QString &identifier);
    // The directory's network under networkUUID; null when there is none.
    ZVAbstractNetwork *network() const;
    // That network's name ("" without one).
    QString networkName() const;

    ZVAbstractPerson *realPerson() const { return m_realPerson.data(); }
    void setRealPerson(ZVAbstractPerson *person);
    void assignRealPersonFromPerson(ZVAbstractPerson *person) { setRealPerson(person); }
    void unassignRealPerson() { setRealPerson(nullptr); }
    // The real person's wire dictionary; empty without one.
    QVariantMap realPersonDictionary() const;
    // Empty here; the front end's buddy builds its person twin from it.
    virtual void setRealPersonDictionary(const QVariantMap &dictionary);

    // The compiled pattern; none before a non-empty content compiled.
    const std::optional<TQRegex> &regex() const { return m_regex; }
    // The expression text of an IRC glob.
    static QString patternForMask(const QString &mask);

    // --- matching -------------------------------------------------------------------
    // The person's network is this entry's (exact identifiers; an entry
    // without one matches no one) and the pattern occurs in the person's
    // nick!user@host.
    bool matchesPerson(const ZVAbstractPerson *person) const;
    bool matchesNuhOnNetwork(const QString &nuh, const QString &networkIdentifier) const;

    // --- actions (empty here; the agent's entries add or remove themselves, the
    // front end's forward the call to their agent twin) ------------------------------
    virtual void addToFriends();
    virtual void removeFromFriends();
    virtual void addToFilters();
    virtual void removeFromFilters();
    // The address-book property of this kind of entry ("" here).
    virtual QString addressBookProperty() const { return QString(); }

    // --- mirroring and archives ----------------------------------------------------
    bool enableInterProcessKVO() const override { return true; }
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    QString replacementKeyForWiring(const QString &key) const override;
    // "description", then "addressBookID", "content", "realPersonDictionary"
    // and "networkUUID", each when set. No flags (the agent's filter adds them).
    QVariantMap dictionary() const override;
    // "UUID", "content", "networkUUID", "addressBookID".
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
    void nilify() override;

    // --- permission flags (unset, or a truth value) ----------------------------------
    ZV_PSEUDO_PERSON_FLAG(publicAllowed, setPublicAllowed, publicAllowedChanged)
    ZV_PSEUDO_PERSON_FLAG(privateAllowed, setPrivateAllowed, privateAllowedChanged)
    ZV_PSEUDO_PERSON_FLAG(otherAllowed, setOtherAllowed, otherAllowedChanged)
    ZV_PSEUDO_PERSON_FLAG(highlightsAllowed, setHighlightsAllowed, highlightsAllowedChanged)
    ZV_PSEUDO_PERSON_FLAG(embeddingAllowed, setEmbeddingAllowed, embeddingAllowedChanged)
    ZV_PSEUDO_PERSON_FLAG(ctcpAllowed, setCtcpAllowed, ctcpAllowedChanged)
    ZV_PSEUDO_PERSON_FLAG(dccAllowed, setDccAllowed, dccAllowedChanged)
    ZV_PSEUDO_PERSON_FLAG(jpqAllowed, setJpqAllowed, jpqAllowedChanged)

Q_SIGNALS:
    void contentChanged();
    void addressBookIDChanged();
    void realPersonChanged();
    void networkUUIDChanged();
    void publicAllowedChanged();
    void privateAllowedChanged();
    void otherAllowedChanged();
    void highlightsAllowedChanged();
    void embeddingAllowedChanged();
    void ctcpAllowedChanged();
    void dccAllowedChanged();
    void jpqAllowedChanged();

private:
    // Unset (invalid or null) stays unset; a truth value or a number becomes
    // a truth value; anything else is refused.
    void setFlag(QVariant &field, const QVariant &value, void (ZVAbstractPseudoPerson::*notify)());
    void compileContent();

    QString m_content;
    QString m_addressBookID;
    QString m_networkUUID;
    QPointer<ZVAbstractPerson> m_realPerson;
    std::optional<TQRegex> m_regex;
    QVariant m_publicAllowed, m_privateAllowed, m_otherAllowed, m_highlightsAllowed, m_embeddingAllowed,
        m_ctcpAllowed, m_dccAllowed, m_jpqAllowed;
};

#undef ZV_PSEUDO_PERSON_FLAG
