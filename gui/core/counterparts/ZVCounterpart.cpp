/*
 * Carries the shared steps between front-end objects and the agent: sending a call, copying
 * dictionary entries into keys and reducing names to a comparable form. Failed calls and refused
 * keys end in the log, so callers get no result to check.
 */
#include "gui/core/counterparts/ZVCounterpart.h"

#include "core/model/mirroring/ZVIPCProxy.h"

Q_LOGGING_CATEGORY(lcCounterpart, "zerovan.gui.counterpart")

namespace ZVCounterpart {

void callTwin(ZVAbstractIPC *object, const char *selector, const QVariantList &arguments)
{
    ZVIPCProxy *twin = object ? object->counterpart() : nullptr;
    if (!twin)
        return;
    try {
        twin->call(QByteArrayView(selector), arguments);
    } catch (const std::exception &e) {
        qCWarning(lcCounterpart) << selector << "did not reach the agent:" << e.what();
    }
}

QString completionForm(const QString &text)
{
    // Form D splits an accented letter into base and mark, which lets the loop drop the mark: "É"
    // becomes "E" plus U+0301, then "E", and folding gives "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (!c.isMark())
            out += c;
    return out.toCaseFolded();
}

void setKeys(ZVAbstractIPC *object, const QVariantMap &dictionary, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString name = QLatin1String(key);
        // A refused key is logged and the loop goes on, so later keys are still set.
        if (!object->setValueForKey(name, dictionary.value(name)))
            qCWarning(lcCounterpart).noquote() << QStringLiteral("%1: key \"%2\" not set from a %3")
                                                      .arg(QLatin1String(object->metaObject()->className()), name,
                                                           QLatin1String(dictionary.value(name).typeName()));
    }
}

} // namespace ZVCounterpart
