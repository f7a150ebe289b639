/*
 * Keeps the row and network name of a list entry current by observing its own keys: content calls
 * the virtual updateRepresentation(), and networkUUID copies networkName() into location.
 */
#include "gui/core/people/ZVPseudoPersonUI.h"


ZVPseudoPersonUI::ZVPseudoPersonUI()
{
    m_representation.setRepresentedObject(this);
    observeSelf(QStringLiteral("content"), SDKVO::New, [this](RBObservable *, const RBChange &) {
        updateRepresentation();
    });
    observeSelf(QStringLiteral("networkUUID"), SDKVO::New | SDKVO::Initial, [this](RBObservable *, const RBChange &) {
        setLocation(networkName());
    });
}

ZVPseudoPersonUI::~ZVPseudoPersonUI() = default;

void ZVPseudoPersonUI::updateRepresentation() {}

void ZVPseudoPersonUI::setRepresentation(const RBRepresentation &representation)
{
    m_representation = representation;
    // The assigned row may represent another object, so it is pointed back at this entry before
    // listeners hear of it.
    m_representation.setRepresentedObject(this);
    emit representationChanged();
}

bool ZVPseudoPersonUI::shouldPropagateValueChangesForKey(const QString &key) const
{
    return key != QLatin1String("realPerson") && ZVAbstractPseudoPerson::shouldPropagateValueChangesForKey(key);
}

void ZVPseudoPersonUI::nilify()
{
    m_location.clear();
    ZVAbstractPseudoPerson::nilify();
}
