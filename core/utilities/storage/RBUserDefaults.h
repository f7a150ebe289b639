#pragma once
// Typed per-user settings: one domain per program, stored as a binary
// property list in the XDG config folder ("zerovan-agent.plist" for the
// agent, "zerovan.plist" for the front end), plus an in-memory registration
// domain that answers for keys the user has not set.
//
// Values keep their types across a restart: booleans, integers (qint64),
// doubles, strings, data, dates, lists and string-keyed maps. Other integer
// and float types and string lists are converted to those; anything else is
// refused with a log line. Changes are written (atomically, mode 0600) soon
// after they are made, at synchronize(), and when the object goes away. A
// file that cannot be read is moved aside and the domain starts empty.
//
// Safe to read and write from any thread; valueChanged is emitted on the
// thread that made the change.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class RBUserDefaults : public QObject
{
    Q_OBJECT
public:
    // The program's own domain, created on first use.
    static RBUserDefaults *standardUserDefaults();
    // Where the program's domain lives.
    static QString standardPath();

    explicit RBUserDefaults(const QString &path, QObject *parent = nullptr);
    ~RBUserDefaults() override;

    QString path() const { return m_path; }

    // The user's value, else the registered one, else an invalid QVariant.
    QVariant value(const QString &key) const;
    bool hasUserValue(const QString &key) const;
    // Stores a value in the user domain; an invalid value removes the key.
    // False when the value's type cannot be stored.
    bool setValue(const QString &key, const QVariant &value);
    void removeValue(const QString &key);

    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    QString stringValue(const QString &key) const;
    QVariantList listValue(const QString &key) const;
    QVariantMap mapValue(const QString &key) const;
    QByteArray dataValue(const QString &key) const;

    // The registration domain (kept in memory only).
    QVariantMap registeredDefaults() const;
    void setRegisteredDefaults(const QVariantMap &values); // replaces
    void registerDefaults(const QVariantMap &values);      // merges

    QVariantMap userValues() const;
    // Registered values overlaid with the user's.
    QVariantMap dictionaryRepresentation() const;

    // Writes pending changes now; false when the file could not be written.
    bool synchronize();

    // Converts to the stored types; an invalid QVariant when the value
    // (or something inside it) cannot be stored.
    static QVariant storable(const QVariant &value);
    // Equal values of equal types (1, 1.0 and true differ), containers deeply.
    static bool sameValue(const QVariant &a, const QVariant &b);

signals:
    // The value `key` answers changed (user or registered domain).
    void valueChanged(const QString &key, const QVariant &value);

private:
    void load();
    void markDirty();
    QVariant effective(const QString &key) const; // caller holds m_mutex

    const QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_user;
    QVariantMap m_registered;
    bool m_dirty = false;
    bool m_writeScheduled = false;
};
