#pragma once
// Every key of an object that has a change signal: how often the signal came
// and how often the key's observers heard of it, whichever code emitted it.

#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/observing/RBObservable.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

class KeyWatch
{
public:
    void watch(RBObservable *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = RBObservable::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.hasNotifySignal())
                continue;
            auto one = std::make_unique<Watched>();
            one->key = QLatin1String(property.name());
            one->emitted = std::make_unique<QSignalSpy>(object, property.notifySignal());
            Watched *counted = one.get();
            object->addObserver(one->key, [counted](RBObservable *, const QString &, const RBChange &) { ++counted->heard; });
            m_watched.push_back(std::move(one));
        }
    }

    // How often the key's signal came; -1 for a key not watched.
    int emitted(const QString &key) const
    {
        for (const auto &one : m_watched)
            if (one->key == key)
                return int(one->emitted->count());
        return -1;
    }

    // Every key changed at least once, and its observers heard every change
    // (a dependent key is heard more often).
    void expectEveryKeyChangedAndHeard() const
    {
        for (const auto &one : m_watched) {
            SCOPED_TRACE(one->key.toStdString());
            EXPECT_GT(one->emitted->count(), 0) << "the steps above leave a key unchanged";
            EXPECT_GE(one->heard, one->emitted->count());
        }
    }

private:
    struct Watched
    {
        QString key;
        std::unique_ptr<QSignalSpy> emitted;
        int heard = 0;
    };
    std::vector<std::unique_ptr<Watched>> m_watched;
};

// Gives each text and the status of an identity a new value.
inline void changeIdentityTexts(ZVAbstractIdentity *identity)
{
    identity->setNickname(QStringLiteral("kimberly"));
    identity->setUsername(QStringLiteral("~kim"));
    identity->setHostname(QStringLiteral("kim.example"));
    identity->setRealname(QStringLiteral("Kim K"));
    identity->setStatus(ZVAbstractIdentity::StatusAway);
    identity->setAwayMessage(QStringLiteral("lunch"));
}
