#pragma once
// The front end's base of buddy and filter counterparts: the row the list
// windows show and the name of the entry's network. Rows, the network name,
// the online person and the address-book name stay in the front end; the
// model's keys (content, flags...) cross in both directions, except while
// the entry is being filled from the agent's own dictionary.

#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/utilities/observing/RBRepresentation.h"

class ZVPseudoPersonUI : public ZVAbstractPseudoPerson
{
    Q_OBJECT
    Q_PROPERTY(RBRepresentation representation READ representation NOTIFY representationChanged)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)

public:
    Q_INVOKABLE ZVPseudoPersonUI();
    ~ZVPseudoPersonUI() override;

    RBRepresentation representation() const { return m_representation; }
    // Fills the row (nothing here; buddies and filters fill theirs).
    virtual void updateRepresentation();

    // The name of the entry's network; "" when the network is unknown.
    QString location() const { return m_location; }
    void setLocation(const QString &location)
    {
        setKeyValue(m_location, location, &ZVPseudoPersonUI::locationChanged);
    }

    bool enableInterProcessKVO() const override { return !m_filling; }
    // Only the model's keys cross, never the online person.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    void nilify() override;

Q_SIGNALS:
    void representationChanged();
    void locationChanged();

protected:
    // Values taken from the agent's dictionary are not sent back to it.
    class Filling
    {
    public:
        explicit Filling(ZVPseudoPersonUI *entry) : m_entry(entry) { m_entry->m_filling = true; }
        ~Filling() { m_entry->m_filling = false; }

    private:
        ZVPseudoPersonUI *m_entry;
    };
    // Announces the row after a subclass changed it.
    void setRepresentation(const RBRepresentation &representation);
    RBRepresentation &mutableRepresentation() { return m_representation; }

private:
    RBRepresentation m_representation;
    QString m_location;
    bool m_filling = false;
};
