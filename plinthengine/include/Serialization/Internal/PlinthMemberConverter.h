// Conversion of one data member between two class layouts: the functions that
// carry a member's value across a run of objects, and the registry of
// conversion functions between the twelve scalar types. An asset file records
// its writer's layouts; where the program's differ, each member is converted
// from the file's layout into the program's.
#pragma once

#include <cstdint>

#include "PlinthRedBlackTree.h"

namespace Plinth
{
class PType;
}

namespace Plinth::PSerialization::PBinary::PInternal
{

struct PDataMemberMapping;

// One conversion run.
struct PMemberConversionInfo
{
    // Objects in the run.
    uint32_t count = 0;
    // Bytes from one object to the next, on each side.
    uint32_t sourceStride = 0;
    uint32_t destinationStride = 0;
    // Nonzero: the source is in the file's layout and the destination in the
    // program's; zero: the reverse.
    uint8_t fromFile = 1;
};

// Converts one member in info.count objects. The base addresses are those
// from which member offsets count: with fromFile set, the value is read at
// source + the file member's offset and written at destination + the runtime
// member's m_offset; otherwise the two offsets swap roles. Both addresses
// then advance by their strides.
using PMemberConvertFunction = void (*)(const uint8_t* source, uint8_t* destination,
                                        const PMemberConversionInfo& info,
                                        const PDataMemberMapping& member);

// The destination keeps what it held.
void skipMember(const uint8_t* source, uint8_t* destination, const PMemberConversionInfo& info,
                const PDataMemberMapping& member);
// One byte per object.
void copyMemberByte(const uint8_t* source, uint8_t* destination, const PMemberConversionInfo& info,
                    const PDataMemberMapping& member);
// The file member's element size per object, times the element count when
// the runtime member is a fixed-size array; never more than either layout's
// array holds.
void copyMemberBytes(const uint8_t* source, uint8_t* destination, const PMemberConversionInfo& info,
                     const PDataMemberMapping& member);

// The conversion function from one scalar type to another (types compared by
// their objects, never by name); null for any pair that is not two of the
// twelve scalar types. The first call after start-up or after
// clearMemberConverters enters the 144 functions into the registry.
PMemberConvertFunction findMemberConverter(const PType* source, const PType* destination);

// Empties the registry; the next lookup enters the same functions again. The
// Serialization module's terminate calls it.
void clearMemberConverters();

// The type of exactly that name in a tree of types (the type registry's kind
// of tree), by an in-order walk; null when absent or for a null name.
PType* findTypeByName(const PRedBlackTree& types, const char* name);

}  // namespace Plinth::PSerialization::PBinary::PInternal
