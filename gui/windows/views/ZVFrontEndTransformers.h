#pragma once
// The front end's value transformers: status codes to a word, to the action
// that reverses the status and to a gem image, and privilege levels to nick
// colours. One instance of each is registered under its class name at
// start-up (registerFrontEndTransformers); each converts one way only.

#include "core/utilities/observing/TQImageTransformers.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QColor>
#include <QModelIndex>
#include <functional>

class QObject;

// 0 "Parted", 1 "Busy", 2 "Joined", 3 "Disconnected", 4 "Busy",
// 5 "Connected", 6 "Away", 7 "Available", 8 "Offline"; other codes "".
class ZVStatusToStringTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
    static ZVStatusToStringTransformer *sharedTransformer();
};

// 0 "Join"; 1, 2 "Part"; 3 "Connect"; 4, 5 "Disconnect"; other codes "".
class ZVStatusToOppositeActionTransformer : public RBValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;
    static ZVStatusToOppositeActionTransformer *sharedTransformer();
};

// The image "gem<code>.tiff", cached by name; a code without an image gives
// nothing and is not cached.
class ZVStatusToGemTransformer : public RBCachedImageTransformer
{
public:
    static ZVStatusToGemTransformer *sharedTransformer();

protected:
    QString imageName(qint64 value) const override;
};

// Nick colour by privilege level (1 voice ... 7 IRC operator; 0 and any
// other level the regular colour). Also the preference observer of the eight
// colour keys, stored as "#AARRGGBB"; an unreadable value gives the key's
// default. Each load recolours every user list unless ignoreChanges is set
// (the colours pane restores several keys at once).
class TQKindToColorTransformer : public RBValueTransformer, public RBPreferencesObserver
{
public:
    TQKindToColorTransformer();

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant &value) override;

    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    bool ignoreChanges() const { return m_ignoreChanges; }
    void setIgnoreChanges(bool ignore) { m_ignoreChanges = ignore; }

    QColor regularColor() const { return m_regular; }
    QColor voicedColor() const { return m_voiced; }
    QColor halfopColor() const { return m_halfop; }
    QColor opColor() const { return m_op; }
    QColor ircopColor() const { return m_ircop; }
    QColor andColor() const { return m_and; }
    QColor exclamColor() const { return m_exclam; }
    QColor tildeColor() const { return m_tilde; }

    // What recolours the user lists after a load (the person controller's
    // hardRefresh by default; tests count calls; empty: nothing).
    static void setRefresher(std::function<void()> refresher);

    // The transformer registered under this class's name; null where none is.
    static TQKindToColorTransformer *sharedTransformer();

private:
    QColor m_regular = Qt::black;
    QColor m_voiced = Qt::black;
    QColor m_halfop = Qt::black;
    QColor m_op = Qt::black;
    QColor m_ircop = Qt::black;
    QColor m_and = Qt::black;
    QColor m_exclam = Qt::black;
    QColor m_tilde = Qt::black;
    bool m_ignoreChanges = false;
};

// Registers the four transformers above and the two status-image
// transformers, one instance each under its class name.
void registerFrontEndTransformers();

// The model object behind a row of the kit's lists or a tree node (its
// "representedObject"); null when there is none.
QObject *realObject(const QModelIndex &index);
QObject *realObject(const QObject *node);
