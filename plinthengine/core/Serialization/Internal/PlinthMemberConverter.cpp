#include "Serialization/Internal/PlinthMemberConverter.h"

#include <array>
#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthType.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// The twelve scalar types, in the order of the conversion table.
enum Scalar : uint32_t
{
    SCALAR_BOOL,
    SCALAR_CHAR,
    SCALAR_UINT8,
    SCALAR_INT16,
    SCALAR_UINT16,
    SCALAR_INT32,
    SCALAR_UINT32,
    SCALAR_UINT64,
    SCALAR_INT64,
    SCALAR_FLOAT,
    SCALAR_DOUBLE,
    SCALAR_UINT128,
    SCALAR_COUNT,
};

// The C++ type behind each scalar type object. PChar is a signed byte
// whatever the platform's char is; the conversions read it as one.
using ScalarTypes = std::tuple<bool, char, unsigned char, short, unsigned short, int, unsigned int,
                               uint64_t, int64_t, float, double, PQWord>;
static_assert(std::tuple_size_v<ScalarTypes> == SCALAR_COUNT);

template <Scalar S>
using ScalarType = std::tuple_element_t<S, ScalarTypes>;

template <Scalar S>
constexpr uint32_t kWidth = sizeof(ScalarType<S>);

template <Scalar S>
constexpr bool kIsFloating = S == SCALAR_FLOAT || S == SCALAR_DOUBLE;

// How a value of one scalar type becomes a value of another:
//   B  to bool: 1 when the source is nonzero (NaN counts as nonzero; of a
//      128-bit source only its low 8 bytes), else 0
//   L  the destination's width of low-order bytes (two's-complement wrap)
//   S  sign-extended to the destination; into 128 bits: to 64, high half 0
//   Z  zero-extended likewise
//   F  integer to floating point, rounded to nearest; a 128-bit source as the
//      signed 64-bit value of its low half
//   U  unsigned 32- or 64-bit integer to floating point, rounded to nearest
//   T  floating point to integer, truncated toward zero through a signed
//      intermediate whose low bytes are kept (see TruncateToInteger)
//   R  floating point to floating point
enum class Rule : uint8_t
{
    B,
    L,
    S,
    Z,
    F,
    U,
    T,
    R,
};
using enum Rule;

// Rows: source type; columns: destination type.
// clang-format off
constexpr Rule kConversionRules[SCALAR_COUNT][SCALAR_COUNT] = {
    // bool PChar PUInt8 PInt16 PUInt16 PInt32 PUInt32 PUInt64 PInt64 float double PUInt128
    {B,     L,    L,     Z,     Z,      Z,     Z,      Z,      Z,     F,    F,     Z},  // 0 bool
    {B,     L,    L,     S,     S,      S,     S,      S,      S,     F,    F,     S},  // 1 PChar
    {B,     L,    L,     Z,     Z,      Z,     Z,      Z,      Z,     F,    F,     Z},  // 2 PUInt8
    {B,     L,    L,     L,     L,      S,     S,      S,      S,     F,    F,     S},  // 3 PInt16
    {B,     L,    L,     L,     L,      Z,     Z,      Z,      Z,     F,    F,     Z},  // 4 PUInt16
    {B,     L,    L,     L,     L,      L,     L,      S,      S,     F,    F,     S},  // 5 PInt32
    {B,     L,    L,     L,     L,      L,     L,      Z,      Z,     U,    U,     Z},  // 6 PUInt32
    {B,     L,    L,     L,     L,      L,     L,      L,      L,     U,    U,     Z},  // 7 PUInt64
    {B,     L,    L,     L,     L,      L,     L,      L,      L,     F,    F,     S},  // 8 PInt64
    {B,     T,    T,     T,     T,      T,     T,      T,      T,     R,    R,     T},  // 9 float
    {B,     T,    T,     T,     T,      T,     T,      T,      T,     R,    R,     T},  // 10 double
    {B,     L,    L,     L,     L,      L,     L,      L,      L,     F,    F,     L},  // 11 PUInt128
};
// clang-format on
static_assert(std::size(kConversionRules) == SCALAR_COUNT);

// Where the low 8 bytes of a 128-bit value lie.
constexpr uint32_t kLowHalf = std::endian::native == std::endian::little ? 0 : 8;
constexpr uint32_t kHighHalf = 8 - kLowHalf;

template <typename Value>
Value Load(const uint8_t* at)
{
    Value value;
    std::memcpy(&value, at, sizeof(Value));
    return value;
}

template <typename Value>
void Store(uint8_t* at, Value value)
{
    std::memcpy(at, &value, sizeof(Value));
}

// The source's bits as an unsigned 64-bit value, zero-extended (a 128-bit
// source: its low half; bool: its byte as it is).
template <Scalar S>
uint64_t LoadZeroExtended(const uint8_t* source)
{
    if constexpr (S == SCALAR_UINT128)
    {
        return Load<uint64_t>(source + kLowHalf);
    }
    else if constexpr (kWidth<S> == 1)
    {
        return Load<uint8_t>(source);
    }
    else if constexpr (kWidth<S> == 2)
    {
        return Load<uint16_t>(source);
    }
    else if constexpr (kWidth<S> == 4)
    {
        return Load<uint32_t>(source);
    }
    else
    {
        return Load<uint64_t>(source);
    }
}

template <Scalar S>
uint64_t LoadSignExtended(const uint8_t* source)
{
    if constexpr (kWidth<S> == 1)
    {
        return uint64_t(int64_t(Load<int8_t>(source)));
    }
    else if constexpr (kWidth<S> == 2)
    {
        return uint64_t(int64_t(Load<int16_t>(source)));
    }
    else if constexpr (kWidth<S> == 4)
    {
        return uint64_t(int64_t(Load<int32_t>(source)));
    }
    else
    {
        return LoadZeroExtended<S>(source);
    }
}

template <Scalar S>
double LoadFloating(const uint8_t* source)
{
    return Load<ScalarType<S>>(source);
}

// Stores the low-order bytes of value; into 128 bits the value fills the low
// half and the high half is 0.
template <Scalar D>
void StoreInteger(uint8_t* destination, uint64_t value)
{
    if constexpr (D == SCALAR_UINT128)
    {
        Store<uint64_t>(destination + kLowHalf, value);
        Store<uint64_t>(destination + kHighHalf, 0);
    }
    else if constexpr (kWidth<D> == 1)
    {
        Store<uint8_t>(destination, uint8_t(value));
    }
    else if constexpr (kWidth<D> == 2)
    {
        Store<uint16_t>(destination, uint16_t(value));
    }
    else if constexpr (kWidth<D> == 4)
    {
        Store<uint32_t>(destination, uint32_t(value));
    }
    else
    {
        Store<uint64_t>(destination, value);
    }
}

// Truncation toward zero through a signed intermediate: 32 bits for the
// destinations up to PInt32, 64 bits for PUInt32 and the wider ones. A value
// outside the intermediate's range, and NaN, give its most negative value
// (0x80000000 or 0x8000000000000000). The range is tested before converting,
// since the conversion of such a value is undefined in C++.
template <Scalar D>
uint64_t TruncateToInteger(double value)
{
    constexpr bool kThrough32 = D == SCALAR_CHAR || D == SCALAR_UINT8 || D == SCALAR_INT16 ||
                                D == SCALAR_UINT16 || D == SCALAR_INT32;
    if constexpr (kThrough32)
    {
        // Every double in (-2^31 - 1, 2^31) truncates into the 32-bit range.
        const bool inRange = value > -2147483649.0 && value < 2147483648.0;
        const int32_t intermediate = inRange ? int32_t(value) : INT32_MIN;
        return uint64_t(int64_t(intermediate));
    }
    else
    {
        // -2^63 is the only double at or below -2^63 that truncates in range.
        const bool inRange = value >= -9223372036854775808.0 && value < 9223372036854775808.0;
        const int64_t intermediate = inRange ? int64_t(value) : INT64_MIN;
        return uint64_t(intermediate);
    }
}

template <Scalar S, Scalar D>
void ConvertValue(const uint8_t* source, uint8_t* destination)
{
    constexpr Rule kRule = kConversionRules[S][D];
    if constexpr (kRule == Rule::B)
    {
        bool nonzero;
        if constexpr (kIsFloating<S>)
        {
            nonzero = LoadFloating<S>(source) != 0.0;
        }
        else
        {
            nonzero = LoadZeroExtended<S>(source) != 0;
        }
        Store<uint8_t>(destination, nonzero ? 1 : 0);
    }
    else if constexpr (kRule == Rule::L && S == SCALAR_UINT128 && D == SCALAR_UINT128)
    {
        std::memcpy(destination, source, 16);
    }
    else if constexpr (kRule == Rule::L || kRule == Rule::Z)
    {
        StoreInteger<D>(destination, LoadZeroExtended<S>(source));
    }
    else if constexpr (kRule == Rule::S)
    {
        StoreInteger<D>(destination, LoadSignExtended<S>(source));
    }
    else if constexpr (kRule == Rule::F)
    {
        // One rounding, straight from the 64-bit integer to the destination.
        constexpr bool kSigned = S == SCALAR_CHAR || S == SCALAR_INT16 || S == SCALAR_INT32 ||
                                 S == SCALAR_INT64 || S == SCALAR_UINT128;
        const int64_t value =
            int64_t(kSigned ? LoadSignExtended<S>(source) : LoadZeroExtended<S>(source));
        Store<ScalarType<D>>(destination, ScalarType<D>(value));
    }
    else if constexpr (kRule == Rule::U)
    {
        Store<ScalarType<D>>(destination, ScalarType<D>(LoadZeroExtended<S>(source)));
    }
    else if constexpr (kRule == Rule::T)
    {
        StoreInteger<D>(destination, TruncateToInteger<D>(LoadFloating<S>(source)));
    }
    else
    {
        static_assert(kRule == Rule::R);
        if constexpr (S == D)
        {
            std::memcpy(destination, source, kWidth<S>);
        }
        else
        {
            Store<ScalarType<D>>(destination, ScalarType<D>(Load<ScalarType<S>>(source)));
        }
    }
}

// Where one member lies on each side of a conversion, and how many of its
// elements both layouts hold.
struct PMemberPlacement
{
    uint32_t sourceOffset = 0;
    uint32_t destinationOffset = 0;
    uint32_t sourceElementStride = 0;
    uint32_t destinationElementStride = 0;
    uint32_t elementCount = 0;
    uint32_t fileElementSize = 0;
    uint32_t runtimeElementSize = 0;
    bool runtimeIsFixedArray = false;
};

bool PlaceMember(const PMemberConversionInfo& info, const PDataMemberMapping& member,
                 PMemberPlacement& placement)
{
    if (member.fileMember == nullptr || member.runtimeMember == nullptr)
    {
        return false;
    }
    const PPackedMember& file = *member.fileMember;
    const PClassDataMember& runtime = *member.runtimeMember;
    const uint32_t runtimeCount = runtime.getElementCountInObject();
    const uint32_t fileCount = member.getFileElementCount();
    placement.fileElementSize = file.m_elementSize;
    placement.runtimeElementSize = runtime.getByteSize();
    placement.elementCount = fileCount < runtimeCount ? fileCount : runtimeCount;
    placement.runtimeIsFixedArray = runtime.getArrayKind() == PARRAY_KIND_FIXED_SIZE;
    const uint32_t runtimeOffset = uint32_t(runtime.m_offset);
    if (info.fromFile != 0)
    {
        placement.sourceOffset = file.m_offset;
        placement.destinationOffset = runtimeOffset;
        placement.sourceElementStride = placement.fileElementSize;
        placement.destinationElementStride = placement.runtimeElementSize;
    }
    else
    {
        placement.sourceOffset = runtimeOffset;
        placement.destinationOffset = file.m_offset;
        placement.sourceElementStride = placement.runtimeElementSize;
        placement.destinationElementStride = placement.fileElementSize;
    }
    return true;
}

// Every element that both layouts hold is converted, not only the first, so
// that a fixed-size array whose element type changed keeps its values. A
// file member whose elements are narrower than the type it names is left
// alone: converting it would read or write past the member's bytes.
template <Scalar S, Scalar D>
void ConvertScalarMember(const uint8_t* source, uint8_t* destination,
                         const PMemberConversionInfo& info, const PDataMemberMapping& member)
{
    PMemberPlacement placement;
    if (!PlaceMember(info, member, placement))
    {
        return;
    }
    const uint32_t fileValueWidth = info.fromFile != 0 ? kWidth<S> : kWidth<D>;
    if (fileValueWidth > placement.fileElementSize)
    {
        return;
    }
    source += placement.sourceOffset;
    destination += placement.destinationOffset;
    for (uint32_t object = 0; object < info.count; ++object)
    {
        for (uint32_t element = 0; element < placement.elementCount; ++element)
        {
            ConvertValue<S, D>(source + element * placement.sourceElementStride,
                               destination + element * placement.destinationElementStride);
        }
        source += info.sourceStride;
        destination += info.destinationStride;
    }
}

// The registry.

template <Scalar S>
PType* GetScalarType()
{
    return PTypeDefault<ScalarType<S>>::getInstance();
}

struct PMemberConverterEntry : PRedBlackTreeNode
{
    PMemberConverterEntry(const PType* source, const PType* destination,
                          PMemberConvertFunction function)
        : m_source(source), m_destination(destination), m_function(function)
    {
    }

    const PType* m_source;
    const PType* m_destination;
    PMemberConvertFunction m_function;
};

template <Scalar S, Scalar D>
PMemberConverterEntry* GetConverterEntry()
{
    static PMemberConverterEntry s_entry(GetScalarType<S>(), GetScalarType<D>(),
                                         &ConvertScalarMember<S, D>);
    return &s_entry;
}

using PConverterEntryGetter = PMemberConverterEntry* (*)();

// Row by row: the source bool first, destinations in the table's column order.
template <size_t... I>
constexpr std::array<PConverterEntryGetter, sizeof...(I)> MakeEntryGetters(
    std::index_sequence<I...>)
{
    return {&GetConverterEntry<Scalar(I / SCALAR_COUNT), Scalar(I % SCALAR_COUNT)>...};
}
constexpr auto kEntryGetters =
    MakeEntryGetters(std::make_index_sequence<SCALAR_COUNT * SCALAR_COUNT>());
static_assert(kEntryGetters.size() == 144);

struct PMemberConverterRegistry
{
    PRedBlackTree m_tree;
    // Whether the entries have been entered since start-up or the last clear.
    bool m_entered = false;
};

PMemberConverterRegistry& GetRegistry()
{
    static PMemberConverterRegistry s_registry;
    return s_registry;
}

// Orders by the source type object's address, then the destination's.
int ComparePair(const PType* source, const PType* destination, const PRedBlackTreeNode* node)
{
    const auto* entry = static_cast<const PMemberConverterEntry*>(node);
    const uintptr_t keys[2] = {reinterpret_cast<uintptr_t>(source),
                               reinterpret_cast<uintptr_t>(destination)};
    const uintptr_t entryKeys[2] = {reinterpret_cast<uintptr_t>(entry->m_source),
                                    reinterpret_cast<uintptr_t>(entry->m_destination)};
    for (int i = 0; i < 2; ++i)
    {
        if (keys[i] != entryKeys[i])
        {
            return keys[i] < entryKeys[i] ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace

void skipMember(const uint8_t*, uint8_t*, const PMemberConversionInfo&, const PDataMemberMapping&)
{
}

void copyMemberByte(const uint8_t* source, uint8_t* destination, const PMemberConversionInfo& info,
                    const PDataMemberMapping& member)
{
    PMemberPlacement placement;
    if (!PlaceMember(info, member, placement) || placement.fileElementSize == 0 ||
        placement.runtimeElementSize == 0)
    {
        return;
    }
    source += placement.sourceOffset;
    destination += placement.destinationOffset;
    for (uint32_t object = 0; object < info.count; ++object)
    {
        *destination = *source;
        source += info.sourceStride;
        destination += info.destinationStride;
    }
}

void copyMemberBytes(const uint8_t* source, uint8_t* destination, const PMemberConversionInfo& info,
                     const PDataMemberMapping& member)
{
    PMemberPlacement placement;
    if (!PlaceMember(info, member, placement))
    {
        return;
    }
    // The block stays inside the file's array and the runtime's: the smaller
    // element size, times the element count both hold.
    uint64_t bytes = placement.fileElementSize < placement.runtimeElementSize
                         ? placement.fileElementSize
                         : placement.runtimeElementSize;
    if (placement.runtimeIsFixedArray)
    {
        bytes *= placement.elementCount;
    }
    if (bytes == 0)
    {
        return;
    }
    source += placement.sourceOffset;
    destination += placement.destinationOffset;
    // The usual sizes copy in place, without a call per object.
    auto copy = [&](auto size)
    {
        for (uint32_t object = 0; object < info.count; ++object)
        {
            std::memcpy(destination, source, size_t(size));
            source += info.sourceStride;
            destination += info.destinationStride;
        }
    };
    switch (bytes)
    {
        case 1:
            copy(std::integral_constant<size_t, 1>());
            break;
        case 2:
            copy(std::integral_constant<size_t, 2>());
            break;
        case 4:
            copy(std::integral_constant<size_t, 4>());
            break;
        case 8:
            copy(std::integral_constant<size_t, 8>());
            break;
        case 12:
            copy(std::integral_constant<size_t, 12>());
            break;
        case 16:
            copy(std::integral_constant<size_t, 16>());
            break;
        default:
            copy(bytes);
            break;
    }
}

PMemberConvertFunction findMemberConverter(const PType* source, const PType* destination)
{
    if (source == nullptr || destination == nullptr)
    {
        return nullptr;
    }
    PMemberConverterRegistry& registry = GetRegistry();
    if (!registry.m_entered)
    {
        for (PConverterEntryGetter getter : kEntryGetters)
        {
            PMemberConverterEntry* entry = getter();
            registry.m_tree.insert(
                entry, [entry](const PRedBlackTreeNode* node)
                { return ComparePair(entry->m_source, entry->m_destination, node); });
        }
        registry.m_entered = true;
    }
    const PRedBlackTreeNode* found =
        registry.m_tree.find([source, destination](const PRedBlackTreeNode* node)
                             { return ComparePair(source, destination, node); });
    return found != nullptr ? static_cast<const PMemberConverterEntry*>(found)->m_function
                            : nullptr;
}

void clearMemberConverters()
{
    PMemberConverterRegistry& registry = GetRegistry();
    registry.m_tree.clear();
    registry.m_entered = false;
}

PType* findTypeByName(const PRedBlackTree& types, const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (PRedBlackTreeNode* node = types.getFirst(); node != types.getSentinel();
         node = types.successor(node))
    {
        auto* type = static_cast<PType*>(static_cast<PHashEntryConst*>(node));
        if (type->m_name != nullptr && std::strcmp(type->m_name, name) == 0)
        {
            return type;
        }
    }
    return nullptr;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
