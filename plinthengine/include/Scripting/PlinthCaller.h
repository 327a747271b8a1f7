// Invokers of script-callable methods and static functions (PCaller): from a
// script, with the target and the arguments on the Lua stack, or with packed
// arguments read from memory. One template serves every argument count from
// zero to four; the namespaces PCallerImplementation0 to PCallerImplementation4
// name it per count.
//
// From a script the values stay on the stack until the callee returns: each
// argument is read from a copy or in place, so a text, vector or object that
// the callee is handed cannot be collected under it. Then the result takes
// their place.
//
// Packed arguments: an integer takes 4 bytes (a 64-bit integer 8), a floating
// point value 8 bytes as a double, a text, pointer or reference (a value type
// by value too) one native pointer.
#pragma once

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"

namespace Plinth
{

// What a packed call stores as its result: a zero word, then the value. The
// two words are 64 bits wide, so that pointers and doubles fit.
struct PCallResult
{
    uint64_t m_reserved;
    uint64_t m_value;
};

namespace PInternal
{
namespace PCallerImplementation
{

// The values a call takes, counted from the first one above the caller's
// frame (the target of a method, then the arguments); missing values are nil.
class PCallFrame
{
public:
    PCallFrame(lua_State* state, int count)
    {
        lua_checkstack(state, count + 4);
        int top = lua_gettop(state);
        if (top < count)
        {
            lua_settop(state, count);
            top = count;
        }
        m_base = top - count;
    }

    int index(int position) const { return m_base + 1 + position; }

    // Replaces the call's values with the result (when there is one).
    int finish(lua_State* state, bool hasResult) const
    {
        if (hasResult)
        {
            lua_insert(state, m_base + 1);
            lua_settop(state, m_base + 1);
            return 1;
        }
        lua_settop(state, m_base);
        return 0;
    }

private:
    int m_base;
};

template <class T>
using PBare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
constexpr bool kIsText =
    std::is_pointer_v<T>&& std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>;

// A class reached through a pointer or reference (not a text).
template <class T>
constexpr bool kIsClassPointer =
    std::is_pointer_v<T>&& std::is_class_v<std::remove_cv_t<std::remove_pointer_t<T>>>;

template <class T>
constexpr bool kIsClassReference = std::is_reference_v<T>&& std::is_class_v<PBare<T>>;

template <class T>
using PPointee = std::remove_cv_t<std::remove_pointer_t<T>>;

// The type word of an argument or result.
template <class T>
PTypeWord GetTypeWord()
{
    if constexpr (std::is_void_v<T>)
    {
        return 0;
    }
    else if constexpr (kIsText<T>)
    {
        return MakeTypeWord(PTypeDefault<char>::getInstance(), true);
    }
    else if constexpr (std::is_same_v<PBare<T>, PResult>)
    {
        return MakeTypeWord(GetResultType(), false);
    }
    else if constexpr (kIsClassPointer<T>)
    {
        return MakeTypeWord(PClassDescriptorOf<PPointee<T>>::get(), true);
    }
    else if constexpr (kIsClassReference<T>)
    {
        return MakeTypeWord(PClassDescriptorOf<PBare<T>>::get(), true);
    }
    else if constexpr (std::is_class_v<T>)
    {
        static_assert(kIsScriptValueType<T>, "only value types travel by value");
        return MakeTypeWord(PClassDescriptorOf<T>::get(), false);
    }
    else
    {
        static_assert(std::is_arithmetic_v<T>, "unsupported script argument type");
        return MakeTypeWord(PGetType<T>(), false);
    }
}

// Where an argument lives during the call: texts, scalars and pointers as
// themselves, values (and references to value types) as a copy, references to
// other classes as a pointer.
template <class A>
struct PArgument
{
    static constexpr bool kByPointer = kIsClassReference<A> && !kIsScriptValueType<PBare<A>>;
    using Storage = std::conditional_t<kByPointer, std::remove_reference_t<A>*,
                                       std::conditional_t<std::is_reference_v<A>, PBare<A>, A>>;

    static decltype(auto) forward(Storage& storage)
    {
        if constexpr (kByPointer)
        {
            return static_cast<A>(*storage);
        }
        else
        {
            return static_cast<Storage&>(storage);
        }
    }

    // Takes the value at index, leaving it where it is.
    static void take(lua_State* state, int index, Storage& storage)
    {
        if constexpr (kIsText<A>)
        {
            // Read in place: a number turned into text must stay on the stack.
            storage = const_cast<A>(lua_tolstring(state, index, nullptr));
        }
        else
        {
            lua_pushvalue(state, index);
            if constexpr (std::is_same_v<PBare<A>, PResult>)
            {
                GetResultType()->getValueFromScriptContext(state, &storage);
            }
            else if constexpr (std::is_arithmetic_v<A>)
            {
                PTypeDefault<A>::getInstance()->getValueFromScriptContext(state, &storage);
            }
            else if constexpr (kIsClassPointer<A> && kIsScriptValueType<PPointee<A>>)
            {
                PClassDescriptorOf<PPointee<A>>::get()->getPointerFromScriptContext(state,
                                                                                    &storage);
            }
            else if constexpr (kIsClassPointer<A>)
            {
                storage = PScripting::PObjectAccessor<A>::Get(state);
            }
            else if constexpr (kByPointer)
            {
                storage = &PScripting::PObjectAccessor<A>::Get(state);
            }
            else
            {
                PClassDescriptorOf<Storage>::get()->getValueFromScriptContext(state, &storage);
            }
        }
    }

    // Reads the packed argument at the cursor and advances it.
    static void read(const uint8_t*& cursor, Storage& storage)
    {
        if constexpr (std::is_floating_point_v<A>)
        {
            double value = 0.0;
            std::memcpy(&value, cursor, sizeof(value));
            storage = static_cast<A>(value);
            cursor += sizeof(double);
        }
        else if constexpr (std::is_arithmetic_v<A> || std::is_same_v<PBare<A>, PResult>)
        {
            if constexpr (sizeof(A) == 8)
            {
                std::memcpy(&storage, cursor, 8);
                cursor += 8;
            }
            else
            {
                int32_t value = 0;
                std::memcpy(&value, cursor, sizeof(value));
                storage = static_cast<A>(value);
                cursor += sizeof(int32_t);
            }
        }
        else
        {
            void* address = nullptr;
            std::memcpy(&address, cursor, sizeof(address));
            cursor += sizeof(void*);
            if constexpr (std::is_pointer_v<Storage>)
            {
                storage = static_cast<Storage>(address);
            }
            else if (address != nullptr)
            {
                storage = *static_cast<const Storage*>(address);
            }
        }
    }
};

// Pushes a result; the count of values pushed.
template <class R>
int PushResult(lua_State* state, R&& result)
{
    using T = std::remove_reference_t<R>;
    lua_checkstack(state, 1);
    if constexpr (kIsText<std::remove_cv_t<T>>)
    {
        lua_pushstring(state, result);
    }
    else if constexpr (std::is_same_v<std::remove_cv_t<T>, PResult>)
    {
        GetResultType()->putValueToScriptContext(state, &result);
    }
    else if constexpr (std::is_arithmetic_v<std::remove_cv_t<T>>)
    {
        PTypeDefault<std::remove_cv_t<T>>::getInstance()->putValueToScriptContext(state, &result);
    }
    else if constexpr (kIsClassPointer<std::remove_cv_t<T>>)
    {
        PClassDescriptorOf<PPointee<T>>::get()->putPointerToScriptContext(state, &result);
    }
    else
    {
        // A reference pushes the object referred to; a value type a copy.
        PClassDescriptorOf<std::remove_cv_t<T>>::get()->putValueToScriptContext(state, &result);
    }
    return 1;
}

// Stores a packed call's result: 1 when stored.
template <class Result, class Value>
int StoreResult(Value&& value, PTypeWord expected, PTypeWord returnType, void* result)
{
    using Bare = std::remove_cv_t<std::remove_reference_t<Result>>;
    if (result == nullptr || expected != returnType)
    {
        return 0;
    }
    PCallResult stored = {};
    if constexpr (std::is_reference_v<Result>)
    {
        stored.m_value = reinterpret_cast<uintptr_t>(&value);
    }
    else if constexpr (std::is_pointer_v<Bare>)
    {
        stored.m_value = reinterpret_cast<uintptr_t>(value);
    }
    else if constexpr (std::is_arithmetic_v<Bare> || std::is_enum_v<Bare>)
    {
        std::memcpy(&stored.m_value, &value, sizeof(Bare));
    }
    else
    {
        // A value type returned by value does not fit a word.
        return 0;
    }
    std::memcpy(result, &stored, sizeof(stored));
    return 1;
}

template <class... Arguments>
using PArgumentStorage = std::tuple<typename PArgument<Arguments>::Storage...>;

// Takes the arguments from the values at first.., the last argument first.
template <class... Arguments, size_t... I>
void TakeArguments([[maybe_unused]] lua_State* state, [[maybe_unused]] const PCallFrame& frame,
                   [[maybe_unused]] int first,
                   [[maybe_unused]] PArgumentStorage<Arguments...>& storage,
                   std::index_sequence<I...>)
{
    constexpr size_t kCount = sizeof...(Arguments);
    using Types = std::tuple<Arguments...>;
    (PArgument<std::tuple_element_t<kCount - 1 - I, Types>>::take(
         state, frame.index(first + int(kCount - 1 - I)), std::get<kCount - 1 - I>(storage)),
     ...);
}

template <class... Arguments, size_t... I>
void ReadArguments([[maybe_unused]] const uint8_t*& cursor,
                   [[maybe_unused]] PArgumentStorage<Arguments...>& storage,
                   std::index_sequence<I...>)
{
    (PArgument<Arguments>::read(cursor, std::get<I>(storage)), ...);
}

template <class... Arguments>
void BuildSignature(PTypeWord* signature)
{
    ((*signature++ = GetTypeWord<Arguments>()), ...);
    *signature = 0;
}

// What the method and function callers share: the arguments' storage, the
// type words, and a call whose result is pushed or stored.
template <class Result, size_t SignatureLength, class... Arguments>
class PCallerConcreteBase : public PCaller
{
public:
    PTypeWord getReturnType() const override { return m_returnType; }
    const PTypeWord* getSignature() const override { return m_signature; }

protected:
    static_assert(sizeof...(Arguments) <= 4, "script callers take at most four arguments");
    using Storage = PArgumentStorage<Arguments...>;
    using Indices = std::index_sequence_for<Arguments...>;
    static_assert(std::is_trivially_destructible_v<Storage>,
                  "a script error unwinds the call without destructors");

    // Runs invoke and pushes its result in place of the call's values.
    template <class Invoke>
    static int PushCall(lua_State* state, const PCallFrame& frame, Invoke invoke)
    {
        if constexpr (std::is_void_v<Result>)
        {
            invoke();
            return frame.finish(state, false);
        }
        else
        {
            Result value = invoke();
            PushResult(state, static_cast<Result>(value));
            return frame.finish(state, true);
        }
    }

    // Runs invoke and stores its result when the expected type is its type.
    template <class Invoke>
    int storeCall(PTypeWord expectedReturnType, void* result, Invoke invoke) const
    {
        if constexpr (std::is_void_v<Result>)
        {
            invoke();
            return 0;
        }
        else
        {
            Result value = invoke();
            return StoreResult<Result>(value, expectedReturnType, m_returnType, result);
        }
    }

    PTypeWord m_returnType = GetTypeWord<Result>();
    PTypeWord m_signature[SignatureLength] = {};
};

// A method of Class called on a target: a script object of Class (or of a
// class derived from it), or for the vector types the "Vector" itself, whose
// floats the call changes in place.
template <class Class, class Result, class... Arguments>
class PMethodCallerConcrete final
    : public PCallerConcreteBase<Result, sizeof...(Arguments) + 2, Arguments...>
{
    using Base = PCallerConcreteBase<Result, sizeof...(Arguments) + 2, Arguments...>;
    using typename Base::Indices;
    using typename Base::Storage;
    static constexpr bool kVectorTarget = PValueTypeTraits<Class>::kForm == PScriptForm::Vector;

public:
    using Method = Result (Class::*)(Arguments...);
    using ConstMethod = Result (Class::*)(Arguments...) const;

    explicit PMethodCallerConcrete(Method method) : m_method(method) { initialize(); }
    explicit PMethodCallerConcrete(ConstMethod method) : m_constMethod(method) { initialize(); }

    int call(lua_State* state) override
    {
        const PCallFrame frame(state, int(sizeof...(Arguments)) + 1);
        Storage storage{};
        TakeArguments<Arguments...>(state, frame, 1, storage, Indices());
        if constexpr (kVectorTarget)
        {
            // The call works on a copy that goes back into the floats.
            float* floats = PScripting::CheckVector(state, frame.index(0));
            Class target{};
            if (floats != nullptr)
            {
                std::memcpy(target.m_elements, floats, sizeof(target.m_elements));
            }
            return Base::PushCall(state, frame,
                                  [&]() -> Result
                                  {
                                      if constexpr (std::is_void_v<Result>)
                                      {
                                          invoke(target, storage, Indices());
                                          WriteBack(target, floats);
                                      }
                                      else
                                      {
                                          Result value = invoke(target, storage, Indices());
                                          WriteBack(target, floats);
                                          return value;
                                      }
                                  });
        }
        else
        {
            lua_pushvalue(state, frame.index(0));
            Class* target = PScripting::PObjectAccessor<Class*>::Get(state);
            if (target == nullptr)
            {
                return frame.finish(state, false);
            }
            return Base::PushCall(state, frame,
                                  [&]() -> Result { return invoke(*target, storage, Indices()); });
        }
    }

    int callWithArguments(PBase* object, PTypeWord expectedReturnType, void* result,
                          const uint8_t*& arguments) override
    {
        if (object == nullptr)
        {
            return 0;
        }
        Storage storage{};
        ReadArguments<Arguments...>(arguments, storage, Indices());
        Class& target = *PFromBase<Class>(object);
        return this->storeCall(expectedReturnType, result,
                               [&]() -> Result { return invoke(target, storage, Indices()); });
    }

private:
    void initialize()
    {
        this->m_signature[0] = MakeTypeWord(PClassDescriptorOf<Class>::get(), true);
        BuildSignature<Arguments...>(this->m_signature + 1);
    }

    template <size_t... I>
    Result invoke(Class& target, Storage& storage, std::index_sequence<I...>) const
    {
        if (m_method != nullptr)
        {
            return (target.*m_method)(PArgument<Arguments>::forward(std::get<I>(storage))...);
        }
        return (target.*m_constMethod)(PArgument<Arguments>::forward(std::get<I>(storage))...);
    }

    static void WriteBack(const Class& target, float* floats)
    {
        if (floats != nullptr)
        {
            std::memcpy(floats, target.m_elements, sizeof(target.m_elements));
        }
    }

    Method m_method = nullptr;
    ConstMethod m_constMethod = nullptr;
};

template <class Class, class Result, class... Arguments>
PMethodCallerConcrete(Result (Class::*)(Arguments...))
    -> PMethodCallerConcrete<Class, Result, Arguments...>;
template <class Class, class Result, class... Arguments>
PMethodCallerConcrete(Result (Class::*)(Arguments...) const)
    -> PMethodCallerConcrete<Class, Result, Arguments...>;

// A static function.
template <class Result, class... Arguments>
class PFunctionCallerConcrete final
    : public PCallerConcreteBase<Result, sizeof...(Arguments) + 1, Arguments...>
{
    using Base = PCallerConcreteBase<Result, sizeof...(Arguments) + 1, Arguments...>;
    using typename Base::Indices;
    using typename Base::Storage;

public:
    using Function = Result (*)(Arguments...);

    explicit PFunctionCallerConcrete(Function function) : m_function(function)
    {
        BuildSignature<Arguments...>(this->m_signature);
    }

    int call(lua_State* state) override
    {
        const PCallFrame frame(state, int(sizeof...(Arguments)));
        Storage storage{};
        TakeArguments<Arguments...>(state, frame, 0, storage, Indices());
        return Base::PushCall(state, frame, [&]() -> Result { return invoke(storage, Indices()); });
    }

    int callWithArguments(PBase*, PTypeWord expectedReturnType, void* result,
                          const uint8_t*& arguments) override
    {
        Storage storage{};
        ReadArguments<Arguments...>(arguments, storage, Indices());
        return this->storeCall(expectedReturnType, result,
                               [&]() -> Result { return invoke(storage, Indices()); });
    }

private:
    template <size_t... I>
    Result invoke(Storage& storage, std::index_sequence<I...>) const
    {
        return m_function(PArgument<Arguments>::forward(std::get<I>(storage))...);
    }

    Function m_function;
};

template <class Result, class... Arguments>
PFunctionCallerConcrete(Result (*)(Arguments...)) -> PFunctionCallerConcrete<Result, Arguments...>;

// The callers by argument count.
namespace PCallerImplementation0
{
template <class C, class R>
using PMethodCallerConcrete = PCallerImplementation::PMethodCallerConcrete<C, R>;
template <class R>
using PFunctionCallerConcrete = PCallerImplementation::PFunctionCallerConcrete<R>;
}  // namespace PCallerImplementation0

namespace PCallerImplementation1
{
template <class C, class R, class A1>
using PMethodCallerConcrete = PCallerImplementation::PMethodCallerConcrete<C, R, A1>;
template <class R, class A1>
using PFunctionCallerConcrete = PCallerImplementation::PFunctionCallerConcrete<R, A1>;
}  // namespace PCallerImplementation1

namespace PCallerImplementation2
{
template <class C, class R, class A1, class A2>
using PMethodCallerConcrete = PCallerImplementation::PMethodCallerConcrete<C, R, A1, A2>;
template <class R, class A1, class A2>
using PFunctionCallerConcrete = PCallerImplementation::PFunctionCallerConcrete<R, A1, A2>;
}  // namespace PCallerImplementation2

namespace PCallerImplementation3
{
template <class C, class R, class A1, class A2, class A3>
using PMethodCallerConcrete = PCallerImplementation::PMethodCallerConcrete<C, R, A1, A2, A3>;
template <class R, class A1, class A2, class A3>
using PFunctionCallerConcrete = PCallerImplementation::PFunctionCallerConcrete<R, A1, A2, A3>;
}  // namespace PCallerImplementation3

namespace PCallerImplementation4
{
template <class C, class R, class A1, class A2, class A3, class A4>
using PMethodCallerConcrete = PCallerImplementation::PMethodCallerConcrete<C, R, A1, A2, A3, A4>;
template <class R, class A1, class A2, class A3, class A4>
using PFunctionCallerConcrete = PCallerImplementation::PFunctionCallerConcrete<R, A1, A2, A3, A4>;
}  // namespace PCallerImplementation4

}  // namespace PCallerImplementation
}  // namespace PInternal

using PInternal::PCallerImplementation::PFunctionCallerConcrete;
using PInternal::PCallerImplementation::PMethodCallerConcrete;

// Stores caller in the method (or, for functions, the static function) of
// that name that descriptor declares, declaring the class first; false when
// the class has no such entry.
bool SetScriptCaller(PClassDescriptor* descriptor, const char* name, PMemberList list,
                     PCaller* caller);

// Gives the object model's script methods and functions their callers:
// "isTypeOf" of PClassDescriptor, "c_str" of PString, "getClassDescriptor"
// and "GetGlobalNamespace" of PNamespace, "deleteObject",
// "deleteInstancesOfType" and "absorb" of PCluster, "getInstanceCount" of
// PWorld, "getID", "getAsset" and "getAssetType" of PAssetReference. Engine
// start-up calls it after declaring the core classes; calling it again
// changes nothing.
void RegisterObjectModelScriptCallers();

}  // namespace Plinth
