#pragma once
// Chat styles and emoticon sets: bundle folders ("Name.zvr2Style",
// "Name.zvr2Emoticons") in the per-user add-on folders, with their files in
// Contents/Resources. Objects hold only the name; every path is looked up
// again on each request, so a bundle replaced on disk counts at the next load.

#include "core/utilities/observing/RBSharedObject.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QFileSystemWatcher;

class ZVStyle
{
public:
    explicit ZVStyle(const QString &name) : m_name(name) {}
    virtual ~ZVStyle() = default;

    QString name() const { return m_name; }
    // The bundle folder; empty when it does not exist or is refused (a link,
    // or a link inside leads out of it).
    virtual QString bundle() const;
    // The bundle folder the scheme serves files of (each file checked to lie
    // inside it), without walking the bundle.
    virtual QString servedFolder() const;
    // Contents/Resources of the bundle (empty without a bundle).
    QString resourcesFolder() const;
    // Where the bundle's files are served to pages ("zvstyle://style/Name/").
    virtual QUrl baseURL() const;

    // Page files, each falling back as the bundle layout says; empty when
    // even the index page is missing.
    QString indexPath() const;
    QString consolePath() const;
    QString queryPath() const;
    QString logViewerPath() const;
    QString hsPath() const;
    QString hPath() const;
    QString sPath() const;

    // From Variants.plist, read on every call; empty when missing.
    QStringList variants() const;
    QString defaultVariant() const;

    // The served address of a file of the bundle (empty for one outside it).
    QUrl urlForPath(const QString &path) const;

private:
    QString resourcePath(const QString &name) const;
    QString pageOr(const QString &name, const QString &fallback) const;

    QString m_name;
};

// The plain style shipped with the program; always present.
class ZVPlainStyle : public ZVStyle
{
public:
    ZVPlainStyle() : ZVStyle(QStringLiteral("Plain")) {}
    QString bundle() const override;
    QString servedFolder() const override;
    QUrl baseURL() const override;
};

class ZVStyleController : public RBSharedObject
{
    Q_OBJECT
public:
    ZVStyleController();
    ~ZVStyleController() override;
    static ZVStyleController *shared();

    // The installed styles, in folder-listing order.
    const QList<std::shared_ptr<ZVStyle>> &array() const { return m_array; }
    QStringList styleNames() const;
    void loadStyles();

    static std::shared_ptr<ZVStyle> styleWithName(const QString &name);
    static QString defaultStyleName() { return QStringLiteral("Whisper"); }
    static QString currentStyleName();
    static std::shared_ptr<ZVStyle> defaultStyle() { return styleWithName(defaultStyleName()); }
    static std::shared_ptr<ZVStyle> currentStyle() { return styleWithName(currentStyleName()); }
    static QString defaultVariantName() { return QStringLiteral("Normal"); }
    // The chosen variant; empty when none is stored.
    static QString variantName();

signals:
    void arrayChanged();

private:
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QList<std::shared_ptr<ZVStyle>> m_array;
};

class ZVEmoticonsSet
{
public:
    explicit ZVEmoticonsSet(const QString &name) : m_name(name) {}
    QString name() const { return m_name; }
    QString bundle() const;
    QString servedFolder() const;
    QString resourcesFolder() const;
    QUrl baseURL() const;
    // The set's Emoticons.plist as the pages take it: image file name ->
    // the texts it stands for.
    QJsonObject emoticons() const;

private:
    QString m_name;
};

class ZVEmoticonsController : public RBSharedObject
{
    Q_OBJECT
public:
    ZVEmoticonsController();
    ~ZVEmoticonsController() override;
    static ZVEmoticonsController *shared();

    const QList<std::shared_ptr<ZVEmoticonsSet>> &array() const { return m_array; }
    QStringList setNames() const;
    void loadEmoticons();

    static std::shared_ptr<ZVEmoticonsSet> setWithName(const QString &name);
    static QString defaultSetName() { return QStringLiteral("Default"); }
    static QString currentSetName();
    static std::shared_ptr<ZVEmoticonsSet> defaultSet() { return setWithName(defaultSetName()); }
    static std::shared_ptr<ZVEmoticonsSet> currentSet() { return setWithName(currentSetName()); }

signals:
    void arrayChanged();

private:
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QList<std::shared_ptr<ZVEmoticonsSet>> m_array;
};

namespace ZVStyleSetup {
// Start-up: brings the user's Styles and Emoticons folders up to date with
// the shipped ones, then makes both shared lists.
void initStyles();
} // namespace ZVStyleSetup
