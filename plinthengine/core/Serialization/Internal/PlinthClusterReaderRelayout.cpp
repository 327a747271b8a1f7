// Header objects laid out anew: objects of a header class that places its
// children by a description of its own, in a file that lays the class out
// differently (one written with 4-byte pointers). Once the fixups have run,
// the class moves its children from the file's image of the object into the
// program's layout, the reader converting each run on the way; the pointers
// that the file put into the children are stored at their new places then.
// Files laid out like the program never come here.
#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "Serialization/PlinthChildClassVisitor.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// The function name given to every error report in this file.
constexpr const char* kRelayoutFunction =
    "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::relayoutHeaderObjects";

// Where [at, at + size) lies from begin, or -1 when not inside [begin, end).
// Integer arithmetic: a place from the file may lie anywhere.
int64_t OffsetInside(const void* at, uint64_t size, const void* begin, const void* end)
{
    // The checks are done on integers, so a bad place from the file is compared and never
    // dereferenced.
    const uintptr_t first = reinterpret_cast<uintptr_t>(at);
    const uintptr_t low = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t high = reinterpret_cast<uintptr_t>(end);
    // The last test is written as a difference so that first + size cannot wrap. With begin 1000,
    // end 1100, at 1090 and size 20, 20 > 1100 - 1090, so the answer is -1.
    if (first < low || first > high || size > high - first)
    {
        return -1;
    }
    return int64_t(first - low);
}

}  // namespace

// The header class calls this visitor for each run of child values, once for each step. Only the
// MOVE step copies anything, and the runs it records stay on the visitor until the pointers are
// stored. visitMapped returns nothing, so the first failure is kept in m_result.
class PClusterReaderBinary::RelayoutVisitor final : public PIChildRelayout
{
public:
    // A run of class values in its new place, for the pointers into it.
    struct Run
    {
        // Where the run's first value lies, in bytes from the start of the file image.
        uint64_t m_fileStart;
        // Bytes per value in the file; for a class this is the mapping's file size.
        uint64_t m_fileStride;
        uint32_t m_count;
        PClassDescriptorMapping* m_mapping;
        PClassDescriptor* m_class;
        // The first value's new place inside the object's allocated block.
        uint8_t* m_place;
    };

    // state is held by reference and must outlive the visitor.
    RelayoutVisitor(PClusterReaderBinary& reader, const ListState& state, uint8_t* object,
                    PChildRelayoutStep step)
        : m_reader(reader), m_state(state), m_object(object), m_step(step)
    {
    }

    PChildRelayoutStep getStep() const override { return m_step; }
    const uint8_t* getFileImage() const override { return m_state.m_fileImage; }
    uint64_t getCapacity() const override { return m_state.m_objectExtent; }

    void visitMapped(void* firstChild, uint32_t count, PType* childType, uint32_t flags,
                     void* destination) override
    {
        // After a failure, later runs are ignored so that m_result keeps the first error. Runs
        // flagged as skipped, untyped runs and empty runs produce nothing.
        if (m_result != PE_NO_ERROR || m_step != PChildRelayoutStep::MOVE ||
            (flags & PCHILD_RUN_SKIP) != 0 || childType == nullptr || count == 0)
        {
            return;
        }
        m_result = move(static_cast<const uint8_t*>(firstChild), count, childType,
                        static_cast<uint8_t*>(destination));
    }

    // A linear search over the runs moved so far. The range test subtracts first so that start
    // plus length cannot wrap. For example, start 40, stride 12 and count 3 cover offsets 40 to
    // 75: 66 finds the run and 76 does not.
    const Run* findRun(uint64_t fileOffset) const
    {
        for (const Run& run : m_runs)
        {
            if (fileOffset >= run.m_fileStart &&
                fileOffset - run.m_fileStart < uint64_t(run.m_count) * run.m_fileStride)
            {
                return &run;
            }
        }
        return nullptr;
    }

    // Public so that relayoutHeaderObjects can read it after relayoutChildren returns.
    PResult m_result = PE_NO_ERROR;

private:
    PResult move(const uint8_t* source, uint32_t count, PType* type, uint8_t* place);

    PClusterReaderBinary& m_reader;
    const ListState& m_state;
    uint8_t* m_object;
    PChildRelayoutStep m_step;
    // Filled by move and read by storeRelayoutPointers through findRun.
    PArray<Run> m_runs;
    // Holds one file value at a time; it grows to the largest file stride it has been asked for.
    PArray<uint8_t, 16> m_scratch;
};

// Checks that the run lies inside the object's values in the file and that its new place fits and
// is aligned. It then copies each value: plain types are copied and swapped, and class values are
// converted from the file's layout over the class defaults. Finally it finishes the objects and
// records the run for pointer lookup.
PResult PClusterReaderBinary::RelayoutVisitor::move(const uint8_t* source, uint32_t count,
                                                    PType* type, uint8_t* place)
{
    const char* holder = m_state.m_class->getPrintableName();
    PClassDescriptor* valueClass = type->asClassDescriptor();
    PClassDescriptorMapping* mapping =
        valueClass != nullptr ? m_reader.m_mapping.findClassMapping(valueClass) : nullptr;
    // A class value needs the file's description of its class, and a description of zero bytes
    // counts as none.
    if (valueClass != nullptr && (mapping == nullptr || mapping->getFileSize() == 0))
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kRelayoutFunction,
                            "The file does not describe the class '%s' of values of '%s'",
                            valueClass->getPrintableName(), holder);
        return PE_CORRUPT_DATA;
    }
    const uint64_t stride = type->m_size;
    // Plain types have the same size in the file as in the program.
    const uint64_t fileStride = mapping != nullptr ? mapping->getFileSize() : stride;
    // An alignment of 0 is treated as 1, so IsAligned always gets a usable value.
    const uint64_t alignment = type->m_alignment != 0 ? type->m_alignment : 1;
    const uint8_t* image = m_state.m_fileImage;
    // The values lie after the object's own fields, in the bytes it says it
    // has; the new places after its new fields, in the room it was given.
    const int64_t from =
        OffsetInside(source, count * fileStride, image + m_state.m_mapping->getFileSize(),
                     image + m_state.m_fileObjectSize);
    // The new places must fall after the header class's own fields and inside m_objectExtent, the
    // room the object was given.
    const int64_t to = OffsetInside(place, count * stride, m_object + m_state.m_class->m_size,
                                    m_object + m_state.m_objectExtent);
    // A zero stride is rejected together with a run outside the file's values.
    if (stride == 0 || from < 0)
    {
        PLINTH_REPORT_ERROR(
            kReaderUnit, kRelayoutFunction,
            "A value of '%s' (%llu bytes at byte %lld) lies outside the object's values in the "
            "file (bytes %u to %llu)",
            holder, static_cast<unsigned long long>(count * fileStride),
            static_cast<long long>(reinterpret_cast<intptr_t>(source) -
                                   reinterpret_cast<intptr_t>(image)),
            m_state.m_mapping->getFileSize(),
            static_cast<unsigned long long>(m_state.m_fileObjectSize));
        return PE_CORRUPT_DATA;
    }
    if (to < 0 || !IsAligned(place, alignment))
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kRelayoutFunction,
                            "A value of '%s' laid out anew lies outside the object's %llu bytes "
                            "or is not aligned for its type",
                            holder, static_cast<unsigned long long>(m_state.m_objectExtent));
        return PE_CORRUPT_DATA;
    }
    // Measured from the image start, the same basis that findRun compares pointer fixup offsets
    // against.
    const uint64_t fileStart = uint64_t(source - image);
    // Plain values need no conversion: the bytes are copied and then swapped in their new place
    // when the file's byte order differs.
    if (valueClass == nullptr)
    {
        std::memcpy(place, source, count * stride);
        if (m_reader.m_byteSwapped)
        {
            type->endianSwapArray(place, count, true);
        }
        return PE_NO_ERROR;
    }

    const ObjectFinish* finish = nullptr;
    PResult result = m_reader.getFinish(valueClass, finish);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const uint8_t* defaults = valueClass->getDefaultBuffer();
    // Conversion is skipped only when neither the class nor anything under it differs and the
    // sizes match; then the file's bytes are copied straight over.
    const bool convert =
        (mapping->m_differenceFlags | mapping->m_recursiveFlags) != 0 || fileStride != stride;
    if (convert && defaults == nullptr)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kRelayoutFunction,
                            "Class '%s' has no default object to complete its loaded objects",
                            valueClass->getPrintableName());
        return PE_NOT_INITIALIZED;
    }
    // Resized only when too small, so one scratch buffer serves every run the visitor moves.
    if (m_scratch.getCount() < fileStride &&
        (result = m_scratch.resize(uint32_t(fileStride))) != PE_NO_ERROR)
    {
        return result;
    }
    // One object per call, with the file stride on the source side and the program size on the
    // destination side.
    PMemberConversionInfo info;
    info.count = 1;
    info.sourceStride = uint32_t(fileStride);
    info.destinationStride = uint32_t(stride);
    info.fromFile = 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Through a copy: values may share bytes in a damaged file, and each
        // is swapped once.
        uint8_t* copy = m_scratch.getElements();
        std::memcpy(copy, source + uint64_t(i) * fileStride, fileStride);
        if (m_reader.m_byteSwapped)
        {
            // Swapped in the copy, so the file image itself stays in file byte order.
            SwapFileObject(*mapping, copy + mapping->getFileMemberOrigin(), copy,
                           copy + fileStride);
        }
        uint8_t* target = place + uint64_t(i) * stride;
        if (convert)
        {
            // The defaults go in first, so members the file lacks keep their default values.
            // Conversion then writes through the address that the class's two base offsets give.
            std::memcpy(target, defaults, stride);
            mapping->convertObjects(
                info, copy + mapping->getFileMemberOrigin(),
                target + valueClass->m_offsetToBaseInAllocatedBlock - valueClass->m_offsetToBase);
        }
        else
        {
            // Same layout and size: the file value's bytes are used as they are.
            std::memcpy(target, copy, stride);
        }
    }
    // Pointers start out null, for the file's fixups to fill.
    if ((result = m_reader.finishObjects(*finish, place, count)) != PE_NO_ERROR)
    {
        return result;
    }
    // Recorded only once its objects are finished, so findRun never finds a run that failed
    // partway.
    return m_runs.add(Run{fileStart, fileStride, count, mapping, valueClass, place});
}

// Applies one step to every list whose class lays out its objects itself but is not relaid out
// here. It does nothing unless the reader is converting. Lists flagged m_relayout, lists without a
// class or mapping, and lists whose file size equals the program size are skipped. The first error
// stops the loop.
PResult PClusterReaderBinary::relayoutObjects(PChildRelayoutStep step)
{
    if (!m_converting)
    {
        return PE_NO_ERROR;
    }
    for (const ListState& state : m_states)
    {
        if (state.m_list == nullptr || state.m_relayout || state.m_class == nullptr ||
            state.m_mapping == nullptr || state.m_mapping->getFileSize() == state.m_class->m_size)
        {
            continue;
        }
        const PResult result = state.m_class->relayoutObjects(state.m_list, step);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

// The other lists are moved first. If no header list needs relayout, they are committed at once.
// Otherwise the header lists go through MOVE, COMMIT and CHECK in that order, and each list's
// pointers are stored right after its MOVE. Imports still in use are checked next, and the other
// lists are committed last.
PResult PClusterReaderBinary::relayoutHeaderObjects()
{
    const PResult moved = relayoutObjects(PChildRelayoutStep::MOVE);
    if (moved != PE_NO_ERROR)
    {
        return moved;
    }
    bool any = false;
    for (const ListState& state : m_states)
    {
        // Only lists that are both flagged and loaded count, the same test the passes below apply.
        any |= state.m_relayout && state.m_list != nullptr;
    }
    if (!any)
    {
        return relayoutObjects(PChildRelayoutStep::COMMIT);
    }
    for (const PChildRelayoutStep step :
         {PChildRelayoutStep::MOVE, PChildRelayoutStep::COMMIT, PChildRelayoutStep::CHECK})
    {
        for (uint32_t i = 0; i < m_states.getCount(); ++i)
        {
            ListState& state = m_states[i];
            if (!state.m_relayout || state.m_list == nullptr)
            {
                continue;
            }
            PClassDescriptor* headerClass = state.m_class;
            uint8_t* block = state.m_list->m_storage;
            // A new visitor for each list and step, so the runs it records belong to this list's
            // MOVE alone.
            RelayoutVisitor visitor(*this, state, block, step);
            // relayoutChildren is given the object's base address, found from its allocated block
            // by the class's two base offsets.
            PResult result = headerClass->relayoutChildren(
                block + headerClass->m_offsetToBaseInAllocatedBlock - headerClass->m_offsetToBase,
                &visitor);
            // An error returned by relayoutChildren itself comes before one the visitor recorded.
            if (result == PE_NO_ERROR)
            {
                result = visitor.m_result;
            }
            if (result == PE_NO_ERROR && step == PChildRelayoutStep::MOVE)
            {
                // This must run while the visitor still exists, because the runs moved for list i
                // live only on it.
                result = storeRelayoutPointers(i, visitor);
            }
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
    }
    // checkImportUses runs only when some pointers are still pending; its error comes before the
    // final commit.
    const PResult checked = m_pendingPointers.getCount() != 0 ? checkImportUses() : PE_NO_ERROR;
    return checked != PE_NO_ERROR ? checked : relayoutObjects(PChildRelayoutStep::COMMIT);
}

// Stores each pending pointer of one list at the new address of the member its file offset names.
// The first pointer that names no member, or fails to resolve, stops the loop.
PResult PClusterReaderBinary::storeRelayoutPointers(uint32_t listIndex,
                                                    const RelayoutVisitor& visitor)
{
    for (const PendingPointer& pending : m_pendingPointers)
    {
        if (pending.m_list != listIndex)
        {
            continue;
        }
        // The member that the file's offset names in its value's class.
        const uint64_t offset = pending.m_record.m_member & ~kMemberOffsetForm;
        FoundMember found;
        if (const RelayoutVisitor::Run* run = visitor.findRun(offset))
        {
            // For example, with a run at file offset 40, file stride 12, class size 16 and offset
            // 66: inRun is 26, so this is value 2. The base is the place plus 32 plus the class's
            // offset to its base, and 2 bytes into the file value are looked up, less the
            // mapping's file object offset.
            const uint64_t inRun = offset - run->m_fileStart;
            uint8_t* base = run->m_place + (inRun / run->m_fileStride) * run->m_class->m_size +
                            run->m_class->m_offsetToBaseInAllocatedBlock;
            uint8_t* address = base;
            uint32_t word = 0;
            // The lookup moves address to the member it finds and sets the word index inside that
            // member.
            PDataMemberMapping* member = m_mapping.findDataMemberAndWordIndex(
                run->m_mapping, address,
                int64_t(inRun % run->m_fileStride) - run->m_mapping->getFileObjectOffset(), word);
            // A member the file has but the program's class lacks has no runtime member, and it
            // counts as not found.
            if (member != nullptr && member->runtimeMember != nullptr)
            {
                found.m_member = member;
                found.m_base = reinterpret_cast<PBase*>(address);
                found.m_wordIndex = word;
            }
        }
        // An offset outside every run, or inside a run but on no member, is corrupt data.
        if (found.m_member == nullptr)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kRelayoutFunction,
                                "A pointer fixup of '%s' at byte %llu names no member of its "
                                "values",
                                m_states[listIndex].m_class->getPrintableName(),
                                static_cast<unsigned long long>(offset));
            return PE_CORRUPT_DATA;
        }
        // pending.m_object and the record are passed on unchanged; only the place the pointer is
        // stored at is new.
        const PResult result =
            resolveAndStorePointer(listIndex, pending.m_object, found, pending.m_record);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
