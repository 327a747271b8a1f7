/*
 * Describes the stored types of the object model. A PType holds a name, a size and an alignment,
 * and its virtual hooks for byte swapping, script conversion and name lookup by default do
 * nothing, report or answer null. PTypeDefault<T> fills in these hooks for twelve scalar types,
 * each as one named instance. It converts through booleans, Lua numbers, or Lua integers cut to 32
 * bits. The file also builds the type of types, whose name callbacks look types up in
 * PTypeRegistry, along with an unregistered result type and the byte size of each PTYPEID value.
 */
#include "ObjectModel/PlinthType.h"

#include <cstring>

#include <lua5.2/lua.hpp>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthPrint.h"

namespace Plinth
{

namespace
{

void PrintNotImplemented(const char* operation, const PType* type)
{
    // The message is informational only; the caller's destination and the stack are left as they
    // were.
    Print(PRINT_INFORMATION, "Type::%s: Not implemented for '%s' type", operation,
          type->getPrintableName());
}

}  // namespace

PType::PType(const char* name, uint32_t size, uint32_t alignment)
    : m_name(name), m_size(size), m_alignment(alignment)
{
}

// A registered type leaves the registry when it dies, so that no look-up can
// reach a destroyed type. Once the registry itself is gone every type is
// unlinked, and the registry is not touched again.
PType::~PType()
{
    if (isLinked())
    {
        PTypeRegistry::getInstance().unregisterType(this);
    }
}

// The base type swaps nothing and says so by returning false.
bool PType::endianSwap(void*, bool) const
{
    return false;
}

PClassDescriptor* PType::asClassDescriptor()
{
    // A null result means the type is not a class, and WriteNameOfType relies on this.
    return nullptr;
}

PNamedSemanticDescriptor* PType::asNamedSemanticDescriptor()
{
    return nullptr;
}

void PType::getValueFromScriptContext(lua_State*, void*) const
{
    PrintNotImplemented("getValueFromScriptContext", this);
}

void PType::putValueToScriptContext(lua_State*, const void*) const
{
    PrintNotImplemented("putValueToScriptContext", this);
}

void PType::getPointerFromScriptContext(lua_State*, void*) const
{
    PrintNotImplemented("getPointerFromScriptContext", this);
}

void PType::putPointerToScriptContext(lua_State*, const void*) const
{
    PrintNotImplemented("putPointerToScriptContext", this);
}

void PType::endianSwapArray(void* first, uint32_t count, bool forward) const
{
    uint8_t* value = static_cast<uint8_t*>(first);
    // Steps from the first element by m_size; a count of zero touches nothing.
    for (uint32_t i = 0; i < count; ++i, value += m_size)
    {
        endianSwap(value, forward);
    }
}

PResult PType::resolveName(void** object, const char* name, uint32_t nameLength,
                           void* context) const
{
    // Without a callback the lookup fails with PE_NOT_INITIALIZED and leaves *object unwritten.
    if (m_resolveNameCallback == nullptr)
    {
        return PE_NOT_INITIALIZED;
    }
    return m_resolveNameCallback(object, name, nameLength, context);
}

namespace
{

void ReverseBytes(void* value, size_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(value);
    // Example with size 4: bytes 0 and 3 trade places, then bytes 1 and 2. A single byte is left
    // as it is.
    for (size_t low = 0, high = size - 1; low < high; ++low, --high)
    {
        const uint8_t swapped = bytes[low];
        bytes[low] = bytes[high];
        bytes[high] = swapped;
    }
}

// Script integers are 32-bit: the state's wider integer is cut to its low
// word, as a 32-bit script library would hold it.
int32_t PopInteger(lua_State* state)
{
    // A value that is not a number reads as 0, since no success flag is requested.
    const int32_t value = static_cast<int32_t>(lua_tointegerx(state, -1, nullptr));
    lua_settop(state, -2);
    return value;
}

void PushInteger(lua_State* state, int32_t value)
{
    lua_checkstack(state, 1);
    lua_pushinteger(state, value);
}

// These are the names under which each scalar instance is registered.
template <class T>
const char* GetScalarName();
// clang-format off
template <> const char* GetScalarName<bool>() { return "bool"; }
template <> const char* GetScalarName<char>() { return "PChar"; }
template <> const char* GetScalarName<unsigned char>() { return "PUInt8"; }
template <> const char* GetScalarName<short>() { return "PInt16"; }
template <> const char* GetScalarName<unsigned short>() { return "PUInt16"; }
template <> const char* GetScalarName<int>() { return "PInt32"; }
template <> const char* GetScalarName<unsigned int>() { return "PUInt32"; }
template <> const char* GetScalarName<uint64_t>() { return "PUInt64"; }
template <> const char* GetScalarName<int64_t>() { return "PInt64"; }
template <> const char* GetScalarName<float>() { return "float"; }
template <> const char* GetScalarName<double>() { return "double"; }
template <> const char* GetScalarName<PQWord>() { return "PUInt128"; }
// clang-format on

}  // namespace

template <class T>
PTypeDefault<T>* PTypeDefault<T>::getInstance()
{
    // There is one instance per T, named on its first use.
    static PTypeDefault s_instance(GetScalarName<T>());
    return &s_instance;
}

template <class T>
bool PTypeDefault<T>::endianSwap(void* object, bool) const
{
    // Reversing bytes is its own inverse, so the direction flag changes nothing.
    ReverseBytes(object, sizeof(T));
    return true;
}

template <class T>
void PTypeDefault<T>::getValueFromScriptContext(lua_State* state, void* destination) const
{
    T value;
    // After the bool and floating-point branches and PQWord, the last branch handles integers.
    // Example: 300 into unsigned char stores 44, and -1 into uint64_t stores all bits set.
    if constexpr (std::is_same_v<T, bool>)
    {
        // Nil and false read as false; any other value reads as true.
        value = lua_toboolean(state, -1) != 0;
        lua_settop(state, -2);
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        // A value that is not a number reads as 0.
        value = static_cast<T>(lua_tonumberx(state, -1, nullptr));
        lua_settop(state, -2);
    }
    else if constexpr (std::is_same_v<T, PQWord>)
    {
        // The 32-bit integer in the low word, its sign in the second word.
        const int32_t integer = PopInteger(state);
        value.m_words[0] = static_cast<uint32_t>(integer);
        // Example: -1 gives the words {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, and 5 gives {5, 0, 0, 0}.
        value.m_words[1] = integer < 0 ? 0xFFFFFFFFu : 0u;
        value.m_words[2] = 0;
        value.m_words[3] = 0;
    }
    else
    {
        // Narrower types keep the low bits; 64-bit types sign-extend.
        value = static_cast<T>(static_cast<int64_t>(PopInteger(state)));
    }
    // The value is copied bytewise, so the destination need not be aligned for T.
    std::memcpy(destination, &value, sizeof(T));
}

template <class T>
void PTypeDefault<T>::putValueToScriptContext(lua_State* state, const void* source) const
{
    T value;
    // The source is copied bytewise too, so it need not be aligned either.
    std::memcpy(&value, source, sizeof(T));
    // Integers of 32 and 64 bits push their low word as a signed value. Example: an unsigned
    // 0x80000000 pushes -2147483648, and a 64-bit 0x100000005 pushes 5.
    if constexpr (std::is_same_v<T, bool>)
    {
        lua_checkstack(state, 1);
        lua_pushboolean(state, value ? 1 : 0);
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        lua_checkstack(state, 1);
        lua_pushnumber(state, static_cast<lua_Number>(value));
    }
    else if constexpr (std::is_same_v<T, PQWord>)
    {
        // Only the low word reaches the script, read as signed, so 0xFFFFFFFF pushes -1.
        PushInteger(state, static_cast<int32_t>(value.m_words[0]));
    }
    else if constexpr (std::is_same_v<T, char>)
    {
        // The signed byte, whatever the signedness of char.
        PushInteger(state, static_cast<signed char>(value));
    }
    else if constexpr (sizeof(T) < sizeof(int32_t))
    {
        // Unsigned types stay positive; short keeps its sign.
        PushInteger(state, static_cast<int32_t>(value));
    }
    else
    {
        // 32 and 64 bits: the low word as a signed integer.
        PushInteger(state, static_cast<int32_t>(static_cast<uint32_t>(value)));
    }
}

// The templates are defined only in this file, so these twelve instantiations are the only ones
// that other files can link to.
template class PTypeDefault<bool>;
template class PTypeDefault<char>;
template class PTypeDefault<unsigned char>;
template class PTypeDefault<short>;
template class PTypeDefault<unsigned short>;
template class PTypeDefault<int>;
template class PTypeDefault<unsigned int>;
template class PTypeDefault<uint64_t>;
template class PTypeDefault<int64_t>;
template class PTypeDefault<float>;
template class PTypeDefault<double>;
template class PTypeDefault<PQWord>;

namespace PInternal
{

// The name is handed out by pointer, not copied. The byte count includes the terminator, so
// "PType" gives 6.
PResult WriteNameOfType(const PType* type, const char** name, uint32_t* byteCount,
                        PResult dynamicResult)
{
    // The cast is needed because asClassDescriptor is not const; the type itself is not changed.
    const PClassDescriptor* descriptor = const_cast<PType*>(type)->asClassDescriptor();
    if (descriptor != nullptr && descriptor->isDynamic())
    {
        // A dynamic class writes nothing and returns the caller's code instead.
        return dynamicResult;
    }
    *name = type->m_name;
    *byteCount = uint32_t(std::strlen(type->m_name)) + 1;
    return PE_NO_ERROR;
}

}  // namespace PInternal

PTypeDefault<unsigned int>* GetResultType()
{
    // A type object of its own, apart from the registered "PUInt32".
    static PTypeDefault<unsigned int> s_type("Plinth::PResult");
    return &s_type;
}

namespace
{

PResult WriteTypeName(const PType* type, const char** name, uint32_t* byteCount)
{
    // For this type, a dynamic class answers PE_ALREADY_EXISTS.
    return PInternal::WriteNameOfType(type, name, byteCount, PE_ALREADY_EXISTS);
}

PResult ResolveTypeName(void** object, const char* name, uint32_t, void*)
{
    // The length is ignored, so the name must end in a terminator. *object is written even on
    // failure, and it then holds null.
    PType* type = PTypeRegistry::getInstance().find(name);
    *object = type;
    return type != nullptr ? PE_NO_ERROR : PE_NOT_FOUND;
}

class PTypeOfTypes final : public PType
{
public:
    PTypeOfTypes() : PType("PType", sizeof(PType), 4)
    {
        m_writeNameCallback = WriteTypeName;
        m_resolveNameCallback = ResolveTypeName;
    }
};

}  // namespace

PType* GetTypeType()
{
    // This type is not registered here; registerBuiltInTypes adds it.
    static PTypeOfTypes s_type;
    return &s_type;
}

namespace
{

// Bytes of one component per group of four formats.
// clang-format off
constexpr uint32_t kComponentSizes[] = {
    4,  // 0: ids 0-3
    2,  // 1: ids 4-7
    4,  // 2: ids 8-11
    2,  // 3: ids 12-15
    1,  // 4: ids 16-19
    2,  // 5: ids 20-23
    1,  // 6: ids 24-27
    4,  // 7: ids 28-31
    2,  // 8: ids 32-35
    1,  // 9: ids 36-39
    2,  // 10: ids 40-43
    1,  // 11: ids 44-47
};
// clang-format on
static_assert(sizeof(kComponentSizes) / sizeof(kComponentSizes[0]) * 4 == PTYPEID_MATRIX4X3);

}  // namespace

uint32_t GetSizeOfPTypeID(uint32_t id)
{
    // Example: id 6 is in group 1, so 2 bytes times 3 components gives 6. Id 17 is in group 4, so
    // 1 byte times 2 gives 2.
    if (id < PTYPEID_MATRIX4X3)
    {
        return kComponentSizes[id / 4] * (id % 4 + 1);
    }
    switch (id)
    {
        case PTYPEID_MATRIX4X3:
            return 48;
        case PTYPEID_MATRIX4X4:
            return 64;
        case PTYPEID_WORD:
            return 4;
        // Any other id has no known size and gives 0.
        default:
            return 0;
    }
}

}  // namespace Plinth
