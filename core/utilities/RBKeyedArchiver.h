#pragma once
// Keyed archives in the platform's layout: a binary property list
// {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID},
// "$objects": ["$null", ...]}. Each archived object is a record of its keys
// plus "$class", a UID of a class record {"$classname", "$classes"}; strings,
// numbers and data sit in "$objects" as they are; arrays, dictionaries and
// dates are records with "NS.objects", "NS.keys" and "NS.time". An object
// reached twice is stored once; cycles are allowed.

#include "core/utilities/RBCoder.h"

#include <QHash>
#include <QSet>
#include <QVector>

class RBKeyedArchiver final : public RBCoder
{
public:
    explicit RBKeyedArchiver(RBSecretSink *secrets = nullptr);

    // The archive of `root` (any value encodeValue takes: typically a list of
    // objects, or one object as QVariant::fromValue<RBCoding *>). Empty on
    // failure, with `error` set.
    static QByteArray archivedData(const QVariant &root, RBSecretSink *secrets = nullptr,
                                   QString *error = nullptr);
    // The same, written atomically with mode 0600 (RBAtomicFile).
    static bool archiveToFile(const QVariant &root, const QString &path, RBSecretSink *secrets = nullptr,
                              QString *error = nullptr);

    // Builds the archive of `root`; empty when an encoding step failed.
    QByteArray encodeRoot(const QVariant &root);

    bool isEncoding() const override { return true; }
    void encodeObject(const RBCoding *object, const QString &key) override;
    void encodeValue(const QVariant &value, const QString &key) override;
    void encodeInt(qint32 value, const QString &key) override;
    void encodeInteger(qint64 value, const QString &key) override;
    void encodeBool(bool value, const QString &key) override;
    void encodeDouble(double value, const QString &key) override;

private:
    struct Record
    {
        QList<std::pair<QString, QVariant>> fields; // in the order encoded
        const RBCoding *object = nullptr;
        QStringList secretKeys;
    };

    quint64 uidForValue(const QVariant &value, int depth);
    quint64 uidForString(const QString &s);
    quint64 uidForObject(const RBCoding *object, int depth);
    quint64 uidForClass(const QString &name, const QStringList &hierarchy);
    quint64 append(const QVariant &entry);
    bool isSecret(const QString &key) const;
    void put(const QString &key, const QVariant &value);

    RBSecretSink *m_secrets;
    QVariantList m_objects;
    QHash<const RBCoding *, quint64> m_objectUids;
    QHash<QString, quint64> m_stringUids;
    QHash<QString, quint64> m_classUids;
    QVector<Record> m_records; // the objects being encoded, innermost last
    int m_depth = 0;
};

class RBKeyedUnarchiver final : public RBCoder
{
public:
    explicit RBKeyedUnarchiver(RBSecretSink *secrets = nullptr);
    // After a successful decode the caller owns every decoded object
    // (decodedObjects()); a failed decode deletes what it made.
    ~RBKeyedUnarchiver() override = default;

    // Reads an archive; false (error() says why) when it is no keyed archive
    // or any object in it cannot be decoded. The objects made so far are
    // then deleted.
    bool decodeData(const QByteArray &data);
    // The same from a file (RBAtomicFile::read). A file that is there but
    // cannot be decoded is left for the caller to move aside.
    bool decodeFile(const QString &path);

    QVariant root() const { return m_root; }
    template<class T>
    QList<T *> rootObjectsOfClass() const
    {
        QList<T *> out;
        const QVariantList list = m_root.typeId() == QMetaType::QVariantList ? m_root.toList()
                                                                             : QVariantList{m_root};
        for (const QVariant &v : list)
            if (T *typed = v.canConvert<RBCoding *>() ? dynamic_cast<T *>(v.value<RBCoding *>()) : nullptr)
                out.append(typed);
        return out;
    }
    // Every object the archive made, in the order they were made. The caller
    // owns them after a successful decode (also those a class read and then
    // dropped).
    QList<RBCoding *> decodedObjects() const { return m_created; }

    bool isEncoding() const override { return false; }
    bool containsValue(const QString &key) const override;
    RBCoding *decodeObject(const QString &key) override;
    QVariant decodeValue(const QString &key) override;
    qint32 decodeInt(const QString &key) override;
    qint64 decodeInteger(const QString &key) override;
    bool decodeBool(const QString &key) override;
    double decodeDouble(const QString &key) override;
    QString decodeSecret(const QString &key) override;

private:
    struct Frame
    {
        QVariantMap record;
        RBCoding *object = nullptr;
    };
    struct Decoded
    {
        QVariant value;
        quint64 nodes = 1;
    };

    bool decodeAt(quint64 uid, Decoded &out);
    RBCoding *objectAt(quint64 uid, const QVariantMap &record, const QString &cls);
    QString classNameOf(const QVariantMap &record);
    QVariant fieldValue(const QString &key) const;
    bool charge(quint64 nodes);
    void reset();
    void discard();

    RBSecretSink *m_secrets;
    QVariantList m_objects;
    QHash<quint64, RBCoding *> m_decodedObjects;
    QHash<quint64, Decoded> m_values; // decoded arrays, dictionaries and dates
    QSet<quint64> m_inProgress;
    QList<RBCoding *> m_created;
    QVector<Frame> m_frames;
    QVariant m_root;
    quint64 m_nodes = 0;
    quint64 m_nodeBudget = 0;
    int m_depth = 0;
};
