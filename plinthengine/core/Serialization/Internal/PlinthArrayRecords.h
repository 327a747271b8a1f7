// Plain array records of a strided group, or of a decoded batch, stored many
// at once into their objects' fields: the loops that the array fixup pass
// and the one pass over a list take for a member whose arrays of scalars
// take plain stores.
#pragma once

#include <cstdint>

#include "PlinthClusterReader.h"
#include "Serialization/Internal/PlinthFixupTables.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Stores the records of a strided group of a plain array run from object
// first on: StorePlainArrayGroup with the run's settings fixed.
using ArrayGroupStore = uint32_t (*)(const PlainArrayRun& run, uint32_t first, uint32_t step,
                                     uint32_t count, const uint8_t*& cursor, const uint8_t* end);

// The loop made for a run's string check, field form and swap width, and for
// whether the payloads carry the count.
ArrayGroupStore SelectArrayGroupStore(const PlainArrayRun& run, bool counted);

// The bytes from a slot's start that a run's stores write whole in every
// record, as a field's offset and size (size 0: none).
void GetWholeFieldWrite(const PlainArrayRun& run, int64_t& offset, uint32_t& size);

// The records of a decoded batch from the first on, as long as they name the
// run's member and pass its checks; how many it stored.
uint32_t StorePlainArrayRecords(const PlainArrayRun& run, const PArrayFixup* records,
                                uint32_t count);

}  // namespace Plinth::PSerialization::PBinary::PInternal
