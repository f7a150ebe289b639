/*
 * Converts numeric status codes and privilege levels into what the interface shows: words, image
 * names and colours. registerFrontEndTransformers has to run first, because each sharedTransformer
 * finds its instance by the registered name. The nick colours are state rather than fixed tables:
 * loadPreferences fills them from the settings, transformedValue reads them, and a refresher
 * shared by the whole process then updates the user lists. The two realObject functions at the end
 * are independent of this and lead from a list row or tree node back to its object.
 */
#include "gui/windows/views/ZVFrontEndTransformers.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/windows/views/ZVColorButton.h"

#include <QObject>
#include <array>

namespace {

// Codes are read as 32-bit integers.
qint32 codeOf(const QVariant &value)
{
    return qint32(RBNumberValue::integerValue(value));
}

// Recolours every user list.
void refreshUserLists()
{
    // Only a controller that already exists is refreshed; without one nothing happens.
    if (ZCPersonController *people = ZCPersonController::existing())
        people->hardRefresh();
}

// Returns a reference so that setRefresher can replace the function in place. The static is built
// on first use, which makes it independent of the order in which other globals are initialised.
std::function<void()> &refresher()
{
    static std::function<void()> refresh = refreshUserLists;
    return refresh;
}

struct ColorKey
{
    const char *key;
    QColor byDefault;
};

// The order in which a load takes the keys.
const std::array<ColorKey, 8> &colorKeys()
{
    static const std::array<ColorKey, 8> keys = {{
        {"regularColor", QColor::fromRgbF(0.1f, 0.1f, 0.1f)},
        {"voiceColor", QColor::fromRgbF(0.151f, 0.357f, 0.621f)},
        {"halfopColor", QColor::fromRgbF(0.6f, 0.409f, 0.285f)},
        {"opColor", QColor::fromRgbF(0.87f, 0.309f, 0.278f)},
        {"ircopColor", QColor::fromRgbF(0.5f, 0.0f, 0.5f)},
        {"tildeColor", QColor::fromRgbF(0.42f, 0.476f, 0.621f)},
        {"exclamColor", QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
        {"andColor", QColor::fromRgbF(0.112f, 0.768f, 0.192f)},
    }};
    return keys;
}

} // namespace

// --- status words ------------------------------------------------------------------------------

QMetaType ZVStatusToStringTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant ZVStatusToStringTransformer::transformedValue(const QVariant &value)
{
    static const char *const words[] = {"Parted",    "Busy", "Joined",    "Disconnected", "Busy",
                                        "Connected", "Away", "Available", "Offline"};
    const qint32 code = codeOf(value);
    // The table has nine entries, so 8 gives "Offline" while 9 and -1 give an empty string. The
    // lower bound matters because the code is signed and would otherwise index before the table.
    if (code < 0 || code >= qint32(std::size(words)))
        return QString(QLatin1StringView(""));
    return QString::fromLatin1(words[code]);
}

ZVStatusToStringTransformer *ZVStatusToStringTransformer::sharedTransformer()
{
    // The cast gives null when the name is registered to an object of another class, so callers
    // have to allow for null.
    return dynamic_cast<ZVStatusToStringTransformer *>(
        registeredTransformer(QStringLiteral("ZVStatusToStringTransformer")));
}

QMetaType ZVStatusToOppositeActionTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant ZVStatusToOppositeActionTransformer::transformedValue(const QVariant &value)
{
    // The word names what the user can do next, not the present state: code 2 reads "Joined" in
    // ZVStatusToStringTransformer and "Part" here. Codes 6 to 8 have a status word but no action.
    switch (codeOf(value)) {
    case 0:
        return QStringLiteral("Join");
    case 1:
    case 2:
        return QStringLiteral("Part");
    case 3:
        return QStringLiteral("Connect");
    case 4:
    case 5:
        return QStringLiteral("Disconnect");
    default:
        return QString(QLatin1StringView(""));
    }
}

ZVStatusToOppositeActionTransformer *ZVStatusToOppositeActionTransformer::sharedTransformer()
{
    return dynamic_cast<ZVStatusToOppositeActionTransformer *>(
        registeredTransformer(QStringLiteral("ZVStatusToOppositeActionTransformer")));
}

ZVStatusToGemTransformer *ZVStatusToGemTransformer::sharedTransformer()
{
    return dynamic_cast<ZVStatusToGemTransformer *>(registeredTransformer(QStringLiteral("ZVStatusToGemTransformer")));
}

QString ZVStatusToGemTransformer::imageName(qint64 value) const
{
    // The narrowing keeps the low 32 bits, as codeOf does for the other transformers: 4294967298
    // (2^32 + 2) gives "gem2.tiff".
    return QStringLiteral("gem%1.tiff").arg(qint32(value));
}

// --- nick colours ---------------------------------------------------------------------------------

TQKindToColorTransformer::TQKindToColorTransformer() = default;

QMetaType TQKindToColorTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QColor>();
}

QVariant TQKindToColorTransformer::transformedValue(const QVariant &value)
{
    // These levels do not follow the order of colorKeys: level 4 is the last key there and level 7
    // the fifth. Adding a level therefore means changing this switch as well as the key table and
    // the field list in loadPreferences.
    switch (codeOf(value)) {
    case 1:
        return m_voiced;
    case 2:
        return m_halfop;
    case 3:
        return m_op;
    case 4:
        return m_and;
    case 5:
        return m_exclam;
    case 6:
        return m_tilde;
    case 7:
        return m_ircop;
    default:
        return m_regular;
    }
}

QVariantMap TQKindToColorTransformer::defaults() const
{
    QVariantMap defaults;
    // Defaults are written in the same text form that loadPreferences reads, so a default and a
    // user's choice take the same path.
    for (const ColorKey &entry : colorKeys())
        defaults.insert(QLatin1String(entry.key), ZVColorButton::storedValue(entry.byDefault));
    return defaults;
}

void TQKindToColorTransformer::loadPreferences(const QVariantMap &values)
{
    // Entry i here receives key i of colorKeys, so the two lists must keep the same order and
    // length. Swapping two entries in one of them would silently exchange colours.
    QColor *fields[] = {&m_regular, &m_voiced, &m_halfop, &m_op, &m_ircop, &m_tilde, &m_exclam, &m_and};
    for (size_t i = 0; i < colorKeys().size(); ++i) {
        const ColorKey &entry = colorKeys()[i];
        // A missing key yields an empty variant, which colorFromValue turns into an invalid
        // colour. Each key falls back separately, so one bad value does not reset the others.
        const QColor stored = ZVColorButton::colorFromValue(values.value(QLatin1String(entry.key)));
        *fields[i] = stored.isValid() ? stored : entry.byDefault;
    }
    // This runs after the loop so that the lists are redrawn with all eight new colours, not a
    // mixture. The second test is needed because calling an empty std::function throws. A load
    // made while changes are ignored still sets the colours, but clearing the flag later does not
    // catch up on the refresh; another load or an explicit refresh is needed.
    if (!m_ignoreChanges && refresher())
        refresher()();
}

void TQKindToColorTransformer::setRefresher(std::function<void()> refresh)
{
    // Replaces the function for every instance, not just one transformer.
    refresher() = std::move(refresh);
}

TQKindToColorTransformer *TQKindToColorTransformer::sharedTransformer()
{
    return dynamic_cast<TQKindToColorTransformer *>(registeredTransformer(QStringLiteral("TQKindToColorTransformer")));
}

RB_TRANSFORMER_CLASS(ZVStatusToStringTransformer);
RB_TRANSFORMER_CLASS(ZVStatusToOppositeActionTransformer);
RB_TRANSFORMER_CLASS(ZVStatusToGemTransformer);
RB_TRANSFORMER_CLASS(TQKindToColorTransformer);

void registerFrontEndTransformers()
{
    // The names must match the strings in the sharedTransformer functions exactly, since the
    // lookup goes by text and the compiler cannot check it.
    RBValueTransformer::setValueTransformer(new TQKindToColorTransformer, QStringLiteral("TQKindToColorTransformer"));
    RBValueTransformer::setValueTransformer(new ZVStatusToStringTransformer, QStringLiteral("ZVStatusToStringTransformer"));
    RBValueTransformer::setValueTransformer(new ZVStatusToGemTransformer, QStringLiteral("ZVStatusToGemTransformer"));
    RBValueTransformer::setValueTransformer(new ZVStatusToOppositeActionTransformer,
                                            QStringLiteral("ZVStatusToOppositeActionTransformer"));
    RBValueTransformer::setValueTransformer(new TQStatusToImageTransformer, QStringLiteral("TQStatusToImageTransformer"));
    RBValueTransformer::setValueTransformer(new TQSecureToImageTransformer, QStringLiteral("TQSecureToImageTransformer"));
}

QObject *realObject(const QModelIndex &index)
{
    // value<QObject *>() gives null when the role holds no object, so an ordinary row without one
    // needs no separate test.
    return index.isValid() ? index.data(RBModelObjectRole).value<QObject *>() : nullptr;
}

QObject *realObject(const QObject *node)
{
    // A node without this property returns an invalid variant, which also ends as null.
    return node ? node->property("representedObject").value<QObject *>() : nullptr;
}
