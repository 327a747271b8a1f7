/*
 * Implements the shared helpers for native ActionScript classes: number-to-integer conversions,
 * warning reports, the argument checks of NativeCall, and the functions that publish classes into
 * a movie. Each check reports a failure through report, naming the handler and method at the
 * call's level, and returns false, so a handler can chain checks and stop at the first false. The
 * single-value checks write their output only on success. index builds on indexNumber, which
 * builds on number, as finiteNumber does. The link functions make the class function and its
 * prototype, then hang function values made by setFunction on one or the other.
 */
#include "src/flash/flash_native_class.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace flash
{

int64_t numberToInteger(double number)
{
    // 2^63 is exact as a double; anything at or past it, below -2^63, or NaN
    // has no 64-bit integer.
    constexpr double kLimit = 9223372036854775808.0;
    // The negated test also catches NaN, whose comparisons are all false; -2^63 itself passes and
    // truncates to INT64_MIN, the same value the failures give.
    if (!(number >= -kLimit && number < kLimit))
    {
        return INT64_MIN;
    }
    // Truncation is toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double truncated = std::trunc(number);
    return static_cast<int64_t>(truncated);
}

int32_t worldNumberOf(const FlashValue& value)
{
    if (!value.IsNumber())
    {
        return -1;
    }
    // Truncation comes before the range test, so -2147483648.7 becomes -2147483648 and is
    // accepted, while 2147483648.0 gives -1.
    const double number = std::trunc(value.GetNumber());
    if (!std::isfinite(number) || number < double(INT32_MIN) || number > double(INT32_MAX))
    {
        return -1;
    }
    return static_cast<int32_t>(number);
}

void reportMisuse(const char* handler, const char* what, const char* format, ...)
{
    // vsnprintf cuts any text longer than 511 characters to fit the buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Plinth::Print(Plinth::PRINT_WARNING, "%s::%s: %s\n", handler, what, text);
}

bool getNumberMember(const FlashValue& object, const char* name, double* number)
{
    FlashValue member;
    if (!object.IsObject() || !object.GetMember(name, &member) || !member.IsNumber())
    {
        return false;
    }
    *number = member.GetNumber();
    return true;
}

const FlashValue& argumentOrUndefined(const FunctionHandler::Params& params, unsigned index)
{
    // A static undefined value, so the returned reference stays valid after the call returns.
    static const FlashValue kUndefined{};
    return params.pArgs != nullptr && index < params.ArgCount ? params.pArgs[index] : kUndefined;
}

void NativeCall::report(const char* format, ...) const
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Unlike reportMisuse, the level is the call's own, which switchTo may have changed.
    Plinth::Print(level, "%s::%s: %s\n", handler, method, text);
}

bool NativeCall::requireThis() const
{
    if (!isObject(params.pThis))
    {
        report("invoked without this.");
        return false;
    }
    return true;
}

bool NativeCall::requireResult() const
{
    if (params.pRetVal == nullptr)
    {
        report("invoked with no return variable.");
        return false;
    }
    return true;
}

bool NativeCall::requireArgs(unsigned count, const char* noun) const
{
    if (argCount() < count)
    {
        // With count 2 and one argument passed this prints "invoked with less than 2 arguments."
        report("invoked with less than %u %s.", count, noun);
        return false;
    }
    return true;
}

bool NativeCall::floatNumber(unsigned index, float* out) const
{
    if (index >= argCount())
    {
        report("missing argument %u.", index);
        return false;
    }
    const FlashValue& value = arg(index);
    // The negated comparison refuses NaN as well as infinities and magnitudes past FLT_MAX such as
    // 1e39, whose conversion to float would overflow.
    if (!value.IsNumber() || !(std::fabs(value.GetNumber()) <= FLT_MAX))
    {
        report("argument %u is not a finite number.", index);
        return false;
    }
    *out = static_cast<float>(value.GetNumber());
    return true;
}

bool NativeCall::namedFloat(unsigned index, const char* name, float* out, const char* article) const
{
    // No arity check here: arg indexes pArgs directly, so the caller must already know the
    // argument was passed.
    const FlashValue& value = arg(index);
    if (!value.IsNumber())
    {
        report("value for argument '%s' is not %s number.", name, article);
        return false;
    }
    const double number = value.GetNumber();
    if (!(std::fabs(number) <= FLT_MAX))
    {
        report("value for argument '%s' is not a finite number.", name);
        return false;
    }
    *out = static_cast<float>(number);
    return true;
}

bool NativeCall::namedInt32(unsigned index, const char* name, int32_t* out,
                            const char* article) const
{
    const FlashValue& value = arg(index);
    if (!value.IsNumber())
    {
        report("value for argument '%s' is not %s number.", name, article);
        return false;
    }
    const double number = value.GetNumber();
    // Open bounds let through anything that truncates into the 32-bit range: -2147483648.5 passes
    // and the cast makes it -2147483648, while 2147483648.0 is refused.
    if (!(number > -2147483649.0 && number < 2147483648.0))
    {
        report("value for argument '%s' is outside the 32-bit range.", name);
        return false;
    }
    *out = static_cast<int32_t>(number);
    return true;
}

bool NativeCall::namedObject(unsigned index, const char* name) const
{
    if (!arg(index).IsObject())
    {
        report("value for argument '%s' is not an object.", name);
        return false;
    }
    return true;
}

bool NativeCall::namedPoint(unsigned index, const char* name, float* x, float* y) const
{
    if (!namedObject(index, name))
    {
        return false;
    }
    // Members are read and stored one at a time, so a failure on y leaves x already written.
    for (const char* member : {"x", "y"})
    {
        double number = 0.0;
        if (!getNumberMember(arg(index), member, &number))
        {
            report("value for argument '%s' does not have member '%s'.", name, member);
            return false;
        }
        if (!(std::fabs(number) <= FLT_MAX))
        {
            report("value for argument '%s' has a member '%s' that is not a finite number.", name,
                   member);
            return false;
        }
        *(member[0] == 'x' ? x : y) = static_cast<float>(number);
    }
    return true;
}

bool NativeCall::number(unsigned index, double* out) const
{
    if (index >= argCount())
    {
        report("missing argument %u.", index);
        return false;
    }
    if (!arg(index).IsNumber())
    {
        report("argument %u is not a number.", index);
        return false;
    }
    *out = arg(index).GetNumber();
    return true;
}

bool NativeCall::finiteNumber(unsigned index, double* out) const
{
    double value = 0.0;
    if (!number(index, &value))
    {
        return false;
    }
    // number accepts NaN and infinities; this step refuses them.
    if (!std::isfinite(value))
    {
        report("argument %u is not a finite number.", index);
        return false;
    }
    *out = value;
    return true;
}

bool NativeCall::boolean(unsigned index, bool* out) const
{
    if (index >= argCount())
    {
        report("missing argument %u.", index);
        return false;
    }
    if (!arg(index).IsBool())
    {
        report("argument %u is not a boolean.", index);
        return false;
    }
    *out = arg(index).GetBool();
    return true;
}

bool NativeCall::indexNumber(unsigned argument, double* out) const
{
    double value = 0.0;
    if (!number(argument, &value))
    {
        return false;
    }
    // INT64_MIN marks NaN, infinities and numbers past the 64-bit range; -2^63 also maps there and
    // is refused in the same way.
    if (numberToInteger(value) == INT64_MIN)
    {
        report("argument %u is not a finite number in the 64-bit range.", argument);
        return false;
    }
    *out = value;
    return true;
}

bool NativeCall::index(unsigned argument, uint32_t size, uint32_t* out) const
{
    double value = 0.0;
    if (!indexNumber(argument, &value))
    {
        return false;
    }
    // Only the low 32 bits count: 4294967297 wraps to index 1, and -1 wraps to 4294967295, which
    // then fails any smaller size.
    const uint32_t converted = numberToUint32(value);
    if (converted >= size)
    {
        report("index %.17g is outside 0 to %u.", value, size - 1);
        return false;
    }
    *out = converted;
    return true;
}

void setFunction(Movie& movie, const FlashValue& target, const char* name, FunctionHandler& handler,
                 void* userData)
{
    FlashValue function;
    movie.CreateFunction(&function, &handler, userData);
    target.SetMember(name, function);
}

void linkNativeClass(Movie& movie, const char* classPath, FunctionHandler& constructor,
                     FunctionHandler& methods, const char* const* names, unsigned nameCount,
                     unsigned classFunctionCount)
{
    FlashValue classFunction;
    movie.CreateFunction(&classFunction, &constructor);
    movie.SetVariable(classPath, classFunction, Movie::SV_Normal);
    FlashValue prototype;
    movie.CreateObject(&prototype);
    classFunction.SetMember("prototype", prototype);
    for (unsigned i = 0; i < nameCount; ++i)
    {
        // The method index travels as the function's user pointer.
        void* index = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        // Indices below classFunctionCount land on the class function, the rest on the prototype;
        // with a count of 2, names[0] and names[1] are class functions and names[2] is an instance
        // method.
        setFunction(movie, i < classFunctionCount ? classFunction : prototype, names[i], methods,
                    index);
    }
}

void linkNativeClass(Movie& movie, const char* classPath, FunctionHandler& constructor,
                     const NamedHandler* methods, unsigned methodCount)
{
    FlashValue classFunction;
    movie.CreateFunction(&classFunction, &constructor);
    movie.SetVariable(classPath, classFunction, Movie::SV_Normal);
    FlashValue prototype;
    movie.CreateObject(&prototype);
    classFunction.SetMember("prototype", prototype);
    for (unsigned i = 0; i < methodCount; ++i)
    {
        // Each method brings its own handler, so no user pointer is passed.
        setFunction(movie, prototype, methods[i].name, *methods[i].handler);
    }
}

void linkMovieDefinedClass(Movie& movie, const char* classPath, const NamedHandler* methods,
                           unsigned methodCount)
{
    FlashValue classValue;
    movie.GetVariable(&classValue, classPath);
    // A class path holding no object, or a class whose prototype is no object, leaves the movie
    // unchanged.
    if (!classValue.IsObject())
    {
        return;
    }
    FlashValue prototype;
    classValue.GetMember("prototype", &prototype);
    if (!prototype.IsObject())
    {
        return;
    }
    for (unsigned i = 0; i < methodCount; ++i)
    {
        setFunction(movie, prototype, methods[i].name, *methods[i].handler);
    }
}

}  // namespace flash
