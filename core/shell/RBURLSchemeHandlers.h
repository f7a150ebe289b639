#pragma once
// The default handler of the program's URL scheme ("irc" for the front end)
// by the XDG MIME Applications rules: handlers are applications' desktop
// entries (named by their desktop ids, "foo.desktop"), and the default is the
// first installed entry that the [Default Applications] group of the
// mimeapps.list files names for "x-scheme-handler/<scheme>".
//
// Reading never writes anything. Setting the default writes only the
// user's "$XDG_CONFIG_HOME/mimeapps.list", keeping every other line.

#include <QString>
#include <QStringList>

// Implemented by the application delegate of a program with a URL scheme.
class RBURLSchemeSupport
{
public:
    virtual ~RBURLSchemeSupport() = default;
    // The scheme name without colon.
    virtual QString supportedURLScheme() const = 0;
};

class RBURLSchemeHandlers
{
public:
    // The application delegate's scheme; empty when it has none.
    static QString URLScheme();

    // For the delegate's scheme.
    RBURLSchemeHandlers();
    explicit RBURLSchemeHandlers(const QString &scheme);

    QString scheme() const { return m_scheme; }
    // "x-scheme-handler/<scheme>".
    QString mimeType() const;

    // The desktop id of the default handler; empty when none is set (or every
    // named one is missing).
    QString defaultApplicationIdentifier() const;
    // Makes `identifier` the default in the user's mimeapps.list, then reads
    // the default back (a desktop-specific list may still name another).
    // Empty when the file could not be written.
    QString setDefaultApplicationWithIdentifier(const QString &identifier) const;
    // Desktop ids of the installed entries whose MimeType lists the scheme,
    // in folder order (user's folder first, then the system's; by file name
    // within a folder), followed by the default when the list lacks it.
    QStringList installedApplicationIdentifiers() const;
    // The path of the default handler's entry; empty when none.
    QString defaultApplicationPath() const;
    // The path of the entry with that desktop id (first in folder order);
    // empty when there is none.
    static QString pathOfApplicationWithIdentifier(const QString &identifier);
    // The desktop id of an entry file: its path below an applications
    // folder with "/" as "-", else its file name. Empty for a path that is
    // no .desktop file.
    static QString identifierForPath(const QString &path);

    // The mimeapps.list files in the order they count: for each folder of
    // the configuration folders, then the data folders' "applications"
    // folders, first "<desktop>-mimeapps.list" for each name in
    // XDG_CURRENT_DESKTOP (lower case), then "mimeapps.list".
    static QStringList mimeappsLists();

private:
    QString m_scheme;
};
