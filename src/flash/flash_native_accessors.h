// The accessor kinds that native classes build their members from: class
// constants, 32- and 64-bit fields, flag bytes, bits of bit sets and elements of
// array fields, and the methods handler that dispatches on a method index.
// Every argument is checked for presence and kind; a call with too few
// arguments or without a result value where one is needed does nothing and
// reports nothing, a wrong kind or an index outside its array is reported and
// changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "src/flash/flash_native_class.h"

namespace flash
{

template <class Record>
struct NativeMethod
{
    const char* name;
    // record is null for class functions.
    void (*run)(Record* record, const NativeCall& call);
};

namespace accessors
{

template <class T>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*>
{
    using Class = C;
    using Type = M;
};

template <auto Field>
using RecordOf = typename MemberOf<decltype(Field)>::Class;
template <auto Field>
using FieldOf = typename MemberOf<decltype(Field)>::Type;

// Number to integer, narrowed to the field's width (low bits kept).
template <class T>
T integerField(double number)
{
    return static_cast<T>(static_cast<uint64_t>(numberToInteger(number)));
}

template <class Record, uint32_t Value>
void classConstant(Record*, const NativeCall& call)
{
    call.setResult(FlashValue(static_cast<double>(Value)));
}

// Integer fields of 32 or 64 bits, signed or not.
template <auto Field>
void getInteger(RecordOf<Field>* record, const NativeCall& call)
{
    call.setResult(FlashValue(static_cast<double>(record->*Field)));
}
template <auto Field>
void setInteger(RecordOf<Field>* record, const NativeCall& call)
{
    double value = 0.0;
    if (call.argCount() < 1 || !call.number(0, &value))
    {
        return;
    }
    record->*Field = integerField<FieldOf<Field>>(value);
}

template <auto Field>
void getFlag(RecordOf<Field>* record, const NativeCall& call)
{
    call.setResult(FlashValue(record->*Field != 0));
}
template <auto Field>
void setFlag(RecordOf<Field>* record, const NativeCall& call)
{
    bool flag = false;
    if (call.argCount() < 1 || !call.boolean(0, &flag))
    {
        return;
    }
    record->*Field = flag ? 1 : 0;
}

// Bit i of a bit set. A set of one word uses i AND 31, so its index wraps
// every 32; a set of several words takes bit i AND 31 of word i / 32, and a
// word past the set is refused.
template <class Bits>
uint32_t* bitWord(Bits& bits, const NativeCall& call, uint32_t* bit)
{
    double value = 0.0;
    if (!call.indexNumber(0, &value))
    {
        return nullptr;
    }
    const uint32_t index = numberToUint32(value);
    *bit = index & 31u;
    if constexpr (std::is_array_v<Bits>)
    {
        constexpr uint32_t words = std::extent_v<Bits>;
        if (index / 32u >= words)
        {
            call.report("bit %.17g is outside 0 to %u.", value, words * 32u - 1u);
            return nullptr;
        }
        return &bits[index / 32u];
    }
    else
    {
        return &bits;
    }
}
template <auto Field>
void getBit(RecordOf<Field>* record, const NativeCall& call)
{
    uint32_t bit = 0;
    if (call.argCount() < 1)
    {
        return;
    }
    if (const uint32_t* word = bitWord(record->*Field, call, &bit))
    {
        call.setResult(FlashValue(((*word >> bit) & 1u) != 0));
    }
}
template <auto Field>
void setBit(RecordOf<Field>* record, const NativeCall& call)
{
    uint32_t bit = 0;
    bool flag = false;
    if (call.argCount() < 2 || !call.boolean(1, &flag))
    {
        return;
    }
    if (uint32_t* word = bitWord(record->*Field, call, &bit))
    {
        *word = flag ? (*word | (1u << bit)) : (*word & ~(1u << bit));
    }
}

// Element i of a one-index array field.
template <auto Field>
void getElement(RecordOf<Field>* record, const NativeCall& call)
{
    using Array = FieldOf<Field>;
    uint32_t index = 0;
    if (call.argCount() < 1 || !call.index(0, std::extent_v<Array>, &index))
    {
        return;
    }
    call.setResult(FlashValue(static_cast<double>((record->*Field)[index])));
}
template <auto Field>
void setElement(RecordOf<Field>* record, const NativeCall& call)
{
    using Array = FieldOf<Field>;
    using Element = std::remove_extent_t<Array>;
    uint32_t index = 0;
    double value = 0.0;
    if (call.argCount() < 2 || !call.index(0, std::extent_v<Array>, &index) ||
        !call.number(1, &value))
    {
        return;
    }
    (record->*Field)[index] = integerField<Element>(value);
}

// Element (i, j) of a two-index array field.
template <auto Field>
void getElement2(RecordOf<Field>* record, const NativeCall& call)
{
    using Array = FieldOf<Field>;
    uint32_t i = 0;
    uint32_t j = 0;
    if (call.argCount() < 2 || !call.index(0, std::extent_v<Array, 0>, &i) ||
        !call.index(1, std::extent_v<Array, 1>, &j))
    {
        return;
    }
    call.setResult(FlashValue(static_cast<double>((record->*Field)[i][j])));
}
template <auto Field>
void setElement2(RecordOf<Field>* record, const NativeCall& call)
{
    using Array = FieldOf<Field>;
    using Element = std::remove_all_extents_t<Array>;
    uint32_t i = 0;
    uint32_t j = 0;
    double value = 0.0;
    if (call.argCount() < 3 || !call.index(0, std::extent_v<Array, 0>, &i) ||
        !call.index(1, std::extent_v<Array, 1>, &j) || !call.number(2, &value))
    {
        return;
    }
    (record->*Field)[i][j] = integerField<Element>(value);
}

}  // namespace accessors

// The methods handler of a class: the function's user pointer is its method
// index; the first ClassFunctions are called on the class and need no record,
// the others run on the record of this's user data.
template <class Data, const auto& Table, unsigned ClassFunctions>
class NativeMethodsHandler : public FunctionHandler
{
public:
    explicit NativeMethodsHandler(const char* name) : m_name(name) {}

    void Call(const Params& params) override
    {
        constexpr std::size_t count = std::extent_v<std::remove_reference_t<decltype(Table)>>;
        const intptr_t index = reinterpret_cast<intptr_t>(params.pUserData);
        if (index < 0 || static_cast<std::size_t>(index) >= count)
        {
            return;
        }
        const NativeCall call(params, m_name, Table[index].name);
        if (static_cast<unsigned>(index) < ClassFunctions)
        {
            if (call.hasResult())
            {
                Table[index].run(nullptr, call);
            }
            return;
        }
        Data* data = params.pThis != nullptr ? getUserData<Data>(*params.pThis) : nullptr;
        if (data == nullptr)
        {
            call.report("'this' carries no record of this class.");
            return;
        }
        // Getters need somewhere to put their answer.
        if (isGetter(Table[index].name) && !call.hasResult())
        {
            return;
        }
        Table[index].run(&data->record, call);
    }

private:
    static bool isGetter(const char* name)
    {
        return !(name[0] == 's' && name[1] == 'e' && name[2] == 't' && name[3] >= 'A' &&
                 name[3] <= 'Z');
    }
    const char* m_name;
};

// The constructor handler: new user data of class Data on this.
template <class Data>
class NativeConstructorHandler : public FunctionHandler
{
public:
    explicit NativeConstructorHandler(const char* name) : m_name(name) {}
    void Call(const Params& params) override
    {
        extensions::attachNewUserData<Data>(params, m_name);
    }

private:
    const char* m_name;
};

template <class Record, std::size_t N>
constexpr auto methodNames(const NativeMethod<Record> (&table)[N])
{
    struct Names
    {
        const char* names[N];
    } result{};
    for (std::size_t i = 0; i < N; ++i)
    {
        result.names[i] = table[i].name;
    }
    return result;
}

}  // namespace flash
