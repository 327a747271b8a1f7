// The first fixup pass: arrays of pointers take their elements' slots from
// their list's pointer table, which the pointer pass then fills.
#include <cstring>

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthPrint.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

PResult PClusterReaderBinary::fixupPointerArrays()
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupPointerArrays";
    m_memberCache = MemberCache{};
    const MemberMessages messages{
        "Pointer array fixup refers to array '%s::%s' not in current runtime\n",
        "Unable to find a data member in class '%s' offset at %d bytes (of %d bytes).\n", false};
    return DecodeArrayFixupTable(
        PFixupTable::POINTER_ARRAY, m_fixupTables.getElements(), m_header.m_pointerArrayFixupSize,
        m_listHeaders.getElements(), m_listHeaders.getCount(), m_header.m_pointerArrayFixupCount,
        [&](uint32_t listIndex, const PArrayFixup& record) -> PResult
        {
            ListState& state = m_states[listIndex];
            if (state.m_list == nullptr)
            {
                return PE_NO_ERROR;
            }
            // Each record takes the next count slots of its list's table, used
            // or not, so that later records keep their slots.
            const uint32_t slots = state.m_header.m_pointersInArraysCount;
            if (record.m_count > slots - state.m_pointerCursor)
            {
                PLINTH_REPORT_ERROR(
                    kReaderUnit, kFunction,
                    "Pointer array fixups of instance list %u need more than its %u "
                    "pointers in arrays",
                    listIndex, slots);
                return PE_CORRUPT_DATA;
            }
            void** storage = state.m_pointerTable + state.m_pointerCursor;
            state.m_pointerCursor += record.m_count;
            PBase* object = nullptr;
            PResult status = getSourceObject(listIndex, record.m_object, kFunction,
                                             "pointer array fixup", object);
            FoundMember member;
            bool usable = false;
            if (status != PE_NO_ERROR ||
                (status = findMember(listIndex, object, record.m_member, messages, member,
                                     usable)) != PE_NO_ERROR ||
                !usable)
            {
                return status;
            }
            const PClassDataMember* runtime = member.m_member->runtimeMember;
            const PClassDataMemberArray* array = runtime->asArray();
            void* field = runtime->getFieldAddress(member.m_base);
            // Only an array of pointers takes pointer slots as its elements.
            if (array == nullptr || !ElementsArePointers(*array) ||
                array->m_arrayKind == PARRAY_KIND_FIXED_SIZE ||
                !isInsideObject(state, object, field, runtime->getByteSize()))
            {
                Print(PRINT_WARNING,
                      "Error occurred when setting '%s::%s' to refer to an external buffer\n",
                      runtime->m_classDescriptor->getPrintableName(), runtime->getPrintableName());
                return PE_NO_ERROR;
            }
            // The member is emptied whole before it takes the slots: an engine
            // array cleared of its count word alone would take the borrowed
            // storage of an earlier fixup for its own and free it.
            std::memset(field, 0, runtime->getByteSize());
            if (record.m_count > uint32_t(INT32_MAX) ||
                array->setExternalArray(member.m_base, storage, int32_t(record.m_count)) !=
                    PE_NO_ERROR)
            {
                Print(PRINT_WARNING,
                      "Error occurred when setting '%s::%s' to refer to an external buffer\n",
                      runtime->m_classDescriptor->getPrintableName(), runtime->getPrintableName());
            }
            return PE_NO_ERROR;
        });
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
