// The user fixups of a load: the records of pointers that a type resolves by
// name (types, class descriptors, asset imports), read and checked with their
// data, and resolved before the pointer pass stores them.
#include "ObjectModel/PlinthAssetReference.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"
#include "Serialization/PlinthStreamReader.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Reads the fixup data block and then the records from the stream, in that order. It swaps the
// records if needed and checks them against the data size before any offset is used. Each record
// is then resolved by its type, except asset imports, which are only marked as deferred.
PResult PClusterReaderBinary::loadUserFixups()
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::loadUserFixups";
    const uint32_t dataSize = m_header.m_userFixupDataSize;
    const uint32_t count = m_header.m_userFixupCount;
    PResult result;
    // One zero byte after the data keeps every name terminated.
    if ((result = m_userFixupData.resize(dataSize + 1)) != PE_NO_ERROR ||
        (result = m_userFixups.resize(count)) != PE_NO_ERROR ||
        (result = m_userFixupResults.resize(count)) != PE_NO_ERROR)
    {
        return result;
    }
    // The extra byte past the data is set to zero, since only dataSize bytes are read into the
    // buffer.
    m_userFixupData[dataSize] = 0;
    if (dataSize != 0 &&
        (result = m_stream.getWithCheck(m_userFixupData.getElements(), dataSize)) != PE_NO_ERROR)
    {
        return result;
    }
    if (count != 0 &&
        (result = m_stream.getWithCheck(m_userFixups.getElements(),
                                        count * uint32_t(sizeof(PUserFixup)))) != PE_NO_ERROR)
    {
        return result;
    }
    if (m_byteSwapped)
    {
        // Each record is swapped as a run of 4-byte words, which takes for granted that the record
        // is made only of 32-bit fields.
        SwapWords(m_userFixups.getElements(), uint64_t(count) * (sizeof(PUserFixup) / 4));
    }
    // Offsets and sizes are checked here, so the data pointers built below stay inside the buffer.
    if ((result = ValidateUserFixups(m_userFixups.getElements(), count, dataSize)) != PE_NO_ERROR)
    {
        return result;
    }
    const PClassDescriptor* importClass = PAssetReferenceImport::GetClassDescriptor();
    for (uint32_t i = 0; i < count; ++i)
    {
        const PUserFixup& record = m_userFixups[i];
        PUserFixupResult& fixup = m_userFixupResults[i];
        const PTypeMapping* typeMapping = nullptr;
        PClassDescriptorMapping* classMapping = nullptr;
        m_mapping.findType(record.m_typeID, &typeMapping, &classMapping);
        // A record whose type ID the file's mapping does not know stops the whole load with
        // PE_NOT_FOUND.
        PType* type = GetMappedType(typeMapping, classMapping);
        if (type == nullptr)
        {
            PLINTH_REPORT_ERROR(
                kReaderUnit, kFunction, "Unable to find mapping for type '%s' (%d) in user fixups",
                PrintableName(GetMappedName(typeMapping, classMapping)), int(record.m_typeID));
            return PE_NOT_FOUND;
        }
        fixup.m_type = type;
        fixup.m_data =
            reinterpret_cast<const char*>(m_userFixupData.getElements()) + record.m_offset;
        fixup.m_size = record.m_size;
        // Imports are compared by class descriptor and are left unresolved here, with m_deferred
        // set.
        if (type == importClass)
        {
            fixup.m_deferred = 1;
            continue;
        }
        // Resolution may use the lists loaded so far, through m_loadedLists.
        type->resolveName(&fixup.m_pointer, fixup.m_data, fixup.m_size, &m_loadedLists);
        // A null result is only a warning, and the load goes on with a null pointer for that
        // record.
        if (fixup.m_pointer == nullptr)
        {
            const PClassDescriptor* descriptor = type->asClassDescriptor();
            Print(PRINT_WARNING, "Resolving fixup for '%s' returned NULL pointer\n",
                  descriptor != nullptr ? descriptor->getPrintableName() : "UNKNOWN");
            // Names under 32 bytes are dumped as hex and then as characters, with control bytes
            // shown as '?'.
            if (fixup.m_size < 32)
            {
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(fixup.m_data);
                Print(PRINT_WARNING, "\t");
                for (uint32_t b = 0; b < fixup.m_size; ++b)
                {
                    Print(PRINT_WARNING, "%02x ", bytes[b]);
                }
                Print(PRINT_WARNING, "\n\t");
                for (uint32_t b = 0; b < fixup.m_size; ++b)
                {
                    Print(PRINT_WARNING, " %c ", bytes[b] < 32 ? '?' : char(bytes[b]));
                }
                Print(PRINT_WARNING, "\n");
            }
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
