#pragma once
// A file mapped read-only, for reading a big stored file where it lies in
// the page cache instead of copying it into fresh memory (which the kernel
// must clear first).
//
// Another program may truncate the file while it is mapped; touching a page
// past the new end then raises SIGBUS, which would end the process. While a
// mapping is open, a handler takes exactly those faults: it maps a page of
// zeros over the missing one and marks the mapping spoiled, so the reader
// goes on (reading zeros, bounds-checked as any outside bytes) and then
// discards what it read and reads the file plainly. A SIGBUS anywhere else
// goes to the handler that was there before (or ends the process as usual).
// The handler is installed while at least one mapping is open, and removed
// with the last.

#include <QByteArray>
#include <QString>

class RBMappedFile
{
public:
    RBMappedFile() = default;
    ~RBMappedFile() { close(); }
    RBMappedFile(const RBMappedFile &) = delete;
    RBMappedFile &operator=(const RBMappedFile &) = delete;

    // Maps the whole of the regular file at `path`; false (with `error`)
    // when it is missing, empty, no regular file or cannot be mapped: the
    // caller then reads it plainly.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_data != nullptr; }

    const uchar *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    // The bytes, not copied: valid while the mapping is open. Whatever is
    // decoded from them must own its data.
    QByteArray bytes() const
    {
        return QByteArray::fromRawData(reinterpret_cast<const char *>(m_data), m_size);
    }

    // True once a page of the mapping was found gone (the file shrank while
    // mapped): what was read from it is not the file's.
    bool isSpoiled() const;

    // For tests: called with the path right after each mapping is made,
    // before anything reads it (null: none).
    using OpenedHook = void (*)(const QString &path);
    static void setOpenedHookForTesting(OpenedHook hook);

private:
    const uchar *m_data = nullptr;
    qsizetype m_size = 0;
    int m_slot = -1; // in the table the SIGBUS handler looks at
};
