// The pattern every native ActionScript class follows: one static handler
// object per constructor, per methods table or per function; a link that
// publishes the class into a movie; user data that carries one native record
// on each instance; and the argument reading that every handler shares. Stands
// on the Flash kit's values, objects, function handlers and user data. Main
// thread only, inside a movie's advance or inside native code calling into it.
#pragma once

#include <Scaleform/GFx/Movie.h>
#include <Scaleform/GFx/Value.h>

#include <cstdint>
#include <new>

#include "PlinthPrint.h"

namespace flash
{

using FunctionHandler = Scaleform::GFx::FunctionHandler;
using ASUserData = Scaleform::GFx::ASUserData;
using Movie = Scaleform::GFx::Movie;

// Number to integer: truncated toward zero to a signed 64-bit integer; a number
// outside that range, infinite or not a number gives INT64_MIN. A 32-bit field
// keeps the low 32 bits, so those give 0.
int64_t numberToInteger(double number);
inline uint32_t numberToUint32(double number)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(numberToInteger(number)));
}
inline int32_t numberToInt32(double number)
{
    return static_cast<int32_t>(numberToUint32(number));
}

// A world number that a movie passes: a number cut toward zero when it lies
// in the 32-bit range; -1 (no world) for any other value, so that NaN, an
// infinity or a number past the range never names the world its low bits
// would.
int32_t worldNumberOf(const FlashValue& value);

// A warning (level 1) from a handler: "<handler>::<what>: <text>\n".
void reportMisuse(const char* handler, const char* what, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether a value refers to one of the kit's object kinds (object, array,
// display object, function).
inline bool isObject(const FlashValue* value)
{
    return value != nullptr && value->IsObject();
}

// A member of an object when it is a number; false otherwise.
bool getNumberMember(const FlashValue& object, const char* name, double* number);

// Native record on an ActionScript object. It comes from the kit's heap with
// one reference, which the kit's destroy notice gives back.
template <class Record>
class NativeRecordData : public ASUserData
{
public:
    NativeRecordData() : record() {}
    void OnDestroy(Movie*, void*) override { Release(); }

    Record record;
};

// The user data of value when it is of class Data; null otherwise (no object,
// no user data, or the user data of another class).
template <class Data>
Data* getUserData(const FlashValue& value)
{
    if (!value.IsObject())
    {
        return nullptr;
    }
    return dynamic_cast<Data*>(value.GetUserData());
}

namespace extensions
{

// The native record inside the user data of an instance of the class whose
// user data is Data; null when value carries none of that class.
template <class Data>
auto* getUserDataRecord(const FlashValue& value)
{
    Data* data = getUserData<Data>(value);
    return data != nullptr ? &data->record : nullptr;
}

// Makes Data, attaches it to this; false (with nothing attached) when this is
// no object, already carries user data, or the kit's heap is exhausted. Reports
// under handler.
template <class Data>
Data* attachNewUserData(const FunctionHandler::Params& params, const char* handler)
{
    if (!isObject(params.pThis))
    {
        reportMisuse(handler, "Call", "invoked without this.");
        return nullptr;
    }
    if (params.pThis->GetUserData() != nullptr)
    {
        // Replacing it would strand the old data, which the kit no longer
        // tells about the object's end.
        reportMisuse(handler, "Call", "'this' already has native data.");
        return nullptr;
    }
    Data* data = new Data();
    if (data == nullptr)
    {
        reportMisuse(handler, "Call", "failed to allocate data.");
        return nullptr;
    }
    params.pThis->SetUserData(data);
    return data;
}

}  // namespace extensions

// Argument index, or undefined when the movie passed fewer.
const FlashValue& argumentOrUndefined(const FunctionHandler::Params& params, unsigned index);

// One call of a native function as a handler sees it, with the argument
// reading that checks kind and arity. Each failed check reports
// "<handler>::<method>: <text>" at the call's print level, a warning unless
// given otherwise.
class NativeCall
{
public:
    NativeCall(const FunctionHandler::Params& params, const char* handler, const char* method,
               int level = Plinth::PRINT_WARNING)
        : params(params), handler(handler), method(method), level(level)
    {
    }

    // Later reports name another method and take another level.
    void switchTo(const char* otherMethod, int otherLevel)
    {
        method = otherMethod;
        level = otherLevel;
    }

    unsigned argCount() const { return params.pArgs != nullptr ? params.ArgCount : 0; }
    const FlashValue& arg(unsigned index) const { return params.pArgs[index]; }
    bool hasResult() const { return params.pRetVal != nullptr; }
    void setResult(const FlashValue& value) const
    {
        if (params.pRetVal != nullptr)
        {
            *params.pRetVal = value;
        }
    }

    // Argument index as a number, any number; false with a report otherwise.
    bool number(unsigned index, double* out) const;
    // Argument index as a finite number; false with a report otherwise.
    bool finiteNumber(unsigned index, double* out) const;
    bool boolean(unsigned index, bool* out) const;
    // An index argument: a number with a 64-bit integer (the low 32 bits are
    // the index); false with a report for NaN, infinities and numbers past the
    // 64-bit range, whose conversion would pick index 0.
    bool indexNumber(unsigned argument, double* out) const;
    // An index argument whose index lies in 0 to size - 1; false with a report
    // otherwise.
    bool index(unsigned argument, uint32_t size, uint32_t* out) const;
    // Argument index as a number that a float holds: not NaN, not infinite,
    // not past FLT_MAX; false with a report otherwise.
    bool floatNumber(unsigned index, float* out) const;

    // The call's shape: a this, somewhere to put the result, at least count
    // arguments ("invoked with less than 2 arguments."); false with a report
    // otherwise.
    bool requireThis() const;
    bool requireResult() const;
    bool requireArgs(unsigned count, const char* noun = "arguments") const;

    // Reads for handlers whose reports name the argument ("value for argument
    // 'radius' ..."); the caller has checked that the argument was passed.
    // A number that a float holds.
    bool namedFloat(unsigned index, const char* name, float* out, const char* article = "a") const;
    // A number truncated toward zero to a 32-bit integer (a collision type, a
    // handle, an index); numbers outside that range are refused, since their
    // low bits would name some other handle.
    bool namedInt32(unsigned index, const char* name, int32_t* out,
                    const char* article = "a") const;
    bool namedObject(unsigned index, const char* name) const;
    // An object with members x and y, numbers that floats hold.
    bool namedPoint(unsigned index, const char* name, float* x, float* y) const;

    void report(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    const FunctionHandler::Params& params;
    const char* handler;
    const char* method;
    int level;
};

// A handler object that lives for the whole run: built by static
// initialisation, it keeps its first reference, so the kit never deletes it.
template <class Handler>
Handler& staticHandler()
{
    static Handler handler;
    return handler;
}

// Sets on target a function value made from handler (user pointer userData)
// under name; the value is released before the caller makes the next.
void setFunction(Movie& movie, const FlashValue& target, const char* name, FunctionHandler& handler,
                 void* userData = nullptr);

// Publishes a native class: the constructor function stored at classPath, a
// new prototype object on it, and for each of the names a function made from
// methods with the name's index as user pointer: the first classFunctionCount
// on the class itself, the others on the prototype.
void linkNativeClass(Movie& movie, const char* classPath, FunctionHandler& constructor,
                     FunctionHandler& methods, const char* const* names, unsigned nameCount,
                     unsigned classFunctionCount);

// Publishes a class whose methods each have a handler of their own.
struct NamedHandler
{
    const char* name;
    FunctionHandler* handler;
};
void linkNativeClass(Movie& movie, const char* classPath, FunctionHandler& constructor,
                     const NamedHandler* methods, unsigned methodCount);

// Installs native functions on the prototype of a class that the movie's own
// script defines; nothing when classPath holds no object.
void linkMovieDefinedClass(Movie& movie, const char* classPath, const NamedHandler* methods,
                           unsigned methodCount);

}  // namespace flash
