/*
 * Sets up observers of its own keys in the constructor, so that linking a person, or a change in
 * that person's authentication, has its effect without a call from outside.
 */
#include "agent/engine/people/ZVPseudoPerson.h"

namespace {
const QString kRealPerson = QStringLiteral("realPerson");
} // namespace

ZVPseudoPerson::ZVPseudoPerson(QObject *parent) : ZVAbstractPseudoPerson(parent)
{
    observeSelf(QStringLiteral("addressBookID"), SDKVO::New, [](RBObservable *, const RBChange &) {});
    observeSelf(kRealPerson, SDKVO::New, [this](RBObservable *, const RBChange &) {
        // The link may also have been cleared; then there is nobody to check.
        if (ZVAbstractPerson *person = realPerson())
            person->scheduleAuthCheckPrioritizing(false);
    });
    // The front end shows the flag from the person's dictionary: send it again.
    observeSelf(QStringLiteral("realPerson.authenticated"), SDKVO::New, [this](RBObservable *, const RBChange &) {
        // The link itself has not changed, so realPerson has to be announced by hand.
        if (realPerson())
            ZVAbstractIPC::didChangeValueForKey(kRealPerson);
    });
}

ZVPseudoPerson::~ZVPseudoPerson() = default;

void ZVPseudoPerson::setIsOn() {}
void ZVPseudoPerson::setIsOff() {}

bool ZVPseudoPerson::shouldPropagateValueChangesForKey(const QString &key) const
{
    return key == QLatin1StringView("addressBookID") || ZVAbstractPseudoPerson::shouldPropagateValueChangesForKey(key);
}

ZV_CODING_CLASS(ZVPseudoPerson);
