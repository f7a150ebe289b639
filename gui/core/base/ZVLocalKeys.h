#pragma once
// The front end's counterparts add keys of their own (texts, edit states,
// rows) that the agent's objects do not have. Only the keys of the model
// class may cross the link, so that an editor's directing bracket sends
// exactly the edited keys and nothing the twin would have to refuse.

#include <QMetaObject>
#include <QString>

namespace ZVLocalKeys {

// Whether `key` is a property of the model class `model` (the counterpart's base).
inline bool isModelKey(const QMetaObject &model, const QString &key)
{
    return model.indexOfProperty(key.toLatin1().constData()) >= 0;
}

} // namespace ZVLocalKeys
