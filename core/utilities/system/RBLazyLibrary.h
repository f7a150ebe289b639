#pragma once
// A shared library opened the first time one of its functions is wanted
// (dlopen), for features a program may never use in a run (sounds, the
// credential store, SASL, the rich log's SQLite calls): linked normally,
// each would be mapped and relocated at every start of both programs.
//
// Usage, with the library's own header for the declarations:
//   struct SndFile { RB_LAZY_FUNCTION(sf_open); RB_LAZY_FUNCTION(sf_close); };
//   const SndFile *api = RBLazyLibrary::bind<SndFile>("libsndfile.so.1", [](RBLazyLibrary &lib, SndFile &f) {
//       return RB_LAZY_BIND(lib, f, sf_open) && RB_LAZY_BIND(lib, f, sf_close); });
// The table is made once per process; null when the library or one of its
// functions is missing, and the reason is logged once.

#include <QString>

#include <memory>

class RBLazyLibrary
{
public:
    explicit RBLazyLibrary(const char *soname) : m_soname(soname) {}
    ~RBLazyLibrary(); // the library stays loaded: its code may still run

    const char *soname() const { return m_soname; }
    // Opens the library (once); false with error() set when it cannot.
    bool open();
    // The address of `name`, or null with error() set.
    void *symbol(const char *name);
    QString error() const { return m_error; }

    // The function table T filled by `fill` (false: a function is missing),
    // made on the first call for T (a table type serves one library); null
    // when the library or a function is missing. Thread-safe.
    template <typename T> static const T *bind(const char *soname, bool (*fill)(RBLazyLibrary &, T &))
    {
        // Never freed, as the library is never closed: threads and exit
        // handlers may call through it until the process ends.
        static const T *const table = [&]() -> const T * {
            RBLazyLibrary lib(soname);
            auto made = std::make_unique<T>();
            if (lib.open() && fill(lib, *made))
                return made.release();
            reportMissing(lib);
            return nullptr;
        }();
        return table;
    }

private:
    static void reportMissing(const RBLazyLibrary &lib);

    const char *m_soname;
    void *m_handle = nullptr;
    QString m_error;
};

// A member of a function table, typed after the library's own declaration.
#define RB_LAZY_FUNCTION(name) decltype(&::name) name = nullptr
// Looks `name` up into the table's member of that name; false when missing.
#define RB_LAZY_BIND(lib, table, name)                                                                       \
    ((table).name = reinterpret_cast<decltype(&::name)>((lib).symbol(#name))) != nullptr
