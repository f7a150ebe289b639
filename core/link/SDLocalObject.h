#pragma once
// How an SDConnection finds what an incoming call runs. By default the
// connection looks the selector up in SDMethodRegistry for its local object's
// class. A link object that routes calls elsewhere (for example per-object
// calls to mirrored objects found by their identifier) implements this
// interface as well: its answer is then used instead.

#include "core/link/SDMethodRegistry.h"

#include <QByteArrayView>
#include <QObject>

struct SDDispatch
{
    QObject *target = nullptr;        // the object the method runs on
    const SDMethod *method = nullptr; // registered for the target's class, with an invoker

    explicit operator bool() const { return target && method && method->invoker; }
};

class SDLocalObject
{
public:
    virtual ~SDLocalObject();
    // What a call named `selector` runs, or an empty dispatch: the call is then
    // dropped and logged ("does not respond to selector").
    virtual SDDispatch linkDispatch(QByteArrayView selector) = 0;
};
