#pragma once
// Add-on files opened in the front end (program arguments, paths handed
// over by a later start, drops on the main window): chat styles, emoticon
// sets, plug-ins and scripts. Opening one installs it into its per-user
// add-on folder (an installed item is replaced only by a newer one) and
// shows the preferences page where that kind is chosen; no document window
// is ever shown.
//
// Nothing that links outside itself is installed, and the item itself must
// not be a link (copies keep links as links). Plug-ins and scripts run with
// the user's rights, so they are installed only after the user agrees.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ZCAddOnDocument
{
public:
    virtual ~ZCAddOnDocument() = default;

    // The document class for the file's extension; null for other files.
    static std::unique_ptr<ZCAddOnDocument> forPath(const QString &path);
    // The extensions of the four kinds, without the dot.
    static QStringList extensions();
    // Opens each path of a known kind, in order; others are left alone.
    static void openPaths(const QStringList &paths);
    // Files dropped on the main window are opened (the windows layer calls it).
    static void install();

    // Installs the add-on at `path` and shows its page; true (a copy that
    // failed is only logged), false when the user declined or it was refused.
    bool readFromPath(const QString &path);

    // Empty when the add-on may be copied; else why not.
    static QString refusal(const QString &path);

    virtual QString folder() const = 0;
    // The label of the page shown after opening.
    virtual QString pane() const = 0;

protected:
    // Asked before installing; false stops.
    virtual bool confirm(const QString &) const { return true; }
    // After the page is shown.
    virtual void didShowPane(QObject *, const QString &) const {}
};

class ZCStyleDocument : public ZCAddOnDocument
{
public:
    QString folder() const override;
    QString pane() const override { return QStringLiteral("Styles"); }

protected:
    // The Styles page selects the installed style.
    void didShowPane(QObject *pane, const QString &path) const override;
};

class ZCEmoticonsDocument : public ZCAddOnDocument
{
public:
    QString folder() const override;
    QString pane() const override { return QStringLiteral("Styles"); }

protected:
    // The Styles page lists the installed set at once.
    void didShowPane(QObject *pane, const QString &path) const override;
};

class ZCPluginDocument : public ZCAddOnDocument
{
public:
    QString folder() const override;
    QString pane() const override { return QStringLiteral("Plug-ins"); }

protected:
    bool confirm(const QString &path) const override;
};

class ZCScriptDocument : public ZCAddOnDocument
{
public:
    QString folder() const override;
    QString pane() const override { return QStringLiteral("AppleScript"); }

protected:
    bool confirm(const QString &path) const override;
};
