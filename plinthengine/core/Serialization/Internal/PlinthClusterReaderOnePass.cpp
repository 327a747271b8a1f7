// One pass per list: a list whose fixups all come in strided groups over
// every object is finished (on the converting path, converted) a piece of
// objects at a time, each piece taking every group's records while it is in
// the cache; what the pass does not store the fixup passes store or report
// in their order.
#include <algorithm>
#include <bit>
#include <cstring>

#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthArrayRecords.h"
#include "PlinthClusterReader.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

bool PClusterReaderBinary::probePointerGroup(uint32_t listIndex, PBase* object,
                                             const PStridedGroup& group, PointerShortcut& shortcut)
{
    const uint32_t destinationList = group.m_sharedList;
    if ((group.m_flags & kFixupPlainPointerFlags) != kFixupPlainPointerFlags ||
        destinationList >= m_states.getCount() || m_states[destinationList].m_list == nullptr ||
        m_states[destinationList].m_relayout)
    {
        return false;
    }
    FoundMember found;
    if (lookUpMember(listIndex, object, group.m_member, found) != MemberLookup::USABLE)
    {
        return false;
    }
    // What the full path checks of the first record besides the shortcut's
    // own conditions: the member's field lies inside the object.
    const PClassDataMember* runtime = found.m_member->runtimeMember;
    if (!isInsideObject(m_states[listIndex], object, runtime->getFieldAddress(found.m_base),
                        runtime->getByteSize()))
    {
        return false;
    }
    if (PClassDescriptor* valueClass = GetPointerValueClass(runtime, m_states[destinationList]))
    {
        // Settles the class's base offsets, as the full path does.
        valueClass->getDefaultBuffer();
    }
    return makePointerShortcut(listIndex, object, found, group.m_member, destinationList, shortcut);
}

PResult PClusterReaderBinary::fixupListsInOnePass()
{
    const uint32_t listCount = m_states.getCount();
    bool deferred = false;
    for (const ListState& state : m_states)
    {
        deferred = deferred || state.m_finishDeferred;
    }
    if (!deferred)
    {
        return PE_NO_ERROR;
    }
    // Where each list's strided groups stand in the pointer and the array
    // table, and which lists have other records there.
    struct Located
    {
        PArray<PStridedGroup> m_groups;
        PArray<uint32_t> m_first;
        PArray<uint32_t> m_count;
        PArray<uint8_t> m_others;
        bool m_found = false;

        PResult operator()(const PStridedGroup& group, const uint8_t*)
        {
            if (m_count[group.m_list]++ == 0)
            {
                m_first[group.m_list] = m_groups.getCount();
            }
            return m_groups.add(group);
        }
        void operator()(uint32_t list) { m_others[list] = 1; }
    };
    Located tables[2];
    const uint8_t* pointerTable = m_fixupTables.getElements() + m_header.m_pointerArrayFixupSize;
    const uint8_t* arrayTable = pointerTable + m_header.m_pointerFixupSize;
    const struct
    {
        PFixupTable m_table;
        const uint8_t* m_bytes;
        uint32_t m_size;
        uint32_t m_count;
    } sources[2] = {
        {PFixupTable::POINTER, pointerTable, m_header.m_pointerFixupSize,
         m_header.m_pointerFixupCount},
        {PFixupTable::ARRAY, arrayTable, m_header.m_arrayFixupSize, m_header.m_arrayFixupCount},
    };
    for (uint32_t t = 0; t < 2; ++t)
    {
        Located& located = tables[t];
        if (located.m_first.resize(listCount) != PE_NO_ERROR ||
            located.m_count.resize(listCount) != PE_NO_ERROR ||
            located.m_others.resize(listCount) != PE_NO_ERROR)
        {
            continue;
        }
        for (uint32_t i = 0; i < listCount; ++i)
        {
            located.m_first[i] = 0;
            located.m_count[i] = 0;
            located.m_others[i] = 0;
        }
        located.m_found = LocateStridedGroups(
            sources[t].m_table, sources[t].m_bytes, sources[t].m_size, m_listHeaders.getElements(),
            m_listHeaders.getCount(), sources[t].m_count,
            [](void* context, const PStridedGroup& group, const uint8_t* payloadEnd)
            { return (*static_cast<Located*>(context))(group, payloadEnd); },
            [](void* context, uint32_t list) { (*static_cast<Located*>(context))(list); },
            &located);
    }
    for (uint32_t i = 0; i < listCount; ++i)
    {
        ListState& state = m_states[i];
        if (!state.m_finishDeferred)
        {
            continue;
        }
        state.m_finishDeferred = false;
        const bool found = tables[0].m_found && tables[1].m_found && tables[0].m_others[i] == 0 &&
                           tables[1].m_others[i] == 0;
        finishListInOnePass(
            i, found ? tables[0].m_groups.getElements() + tables[0].m_first[i] : nullptr,
            found ? tables[0].m_count[i] : 0,
            found ? tables[1].m_groups.getElements() + tables[1].m_first[i] : nullptr,
            found ? tables[1].m_count[i] : 0);
        state.m_objectsReady = true;
    }
    return PE_NO_ERROR;
}

namespace
{

// Some words of a whole-object finish, gathered once for a pass over many
// objects.
struct FinishWordList
{
    static constexpr uint32_t kMostWords = kWholeObjectFinishBytes / 8;
    uint32_t m_count = 0;
    uint32_t m_offsets[kMostWords];
    uint64_t m_keep[kMostWords];
    uint64_t m_fill[kMostWords];

    FinishWordList(const ObjectFinish& finish, uint64_t mask)
    {
        for (; mask != 0; mask &= mask - 1)
        {
            const uint32_t w = uint32_t(std::countr_zero(mask));
            m_offsets[m_count] = w * 8;
            m_keep[m_count] = finish.m_wholeKeep[w];
            m_fill[m_count] = finish.m_wholeFill[w];
            ++m_count;
        }
    }

    // Over count objects of size bytes from block.
    void apply(uint8_t* block, uint64_t size, uint32_t count) const
    {
        // One word, the common case (a virtual table's), from copies that
        // the stores cannot change, so that they stay in registers.
        if (m_count == 1)
        {
            const uint32_t offset = m_offsets[0];
            const uint64_t keep = m_keep[0];
            const uint64_t fill = m_fill[0];
            uint8_t* at = block + offset;
            if (keep == 0)
            {
                for (; count != 0; --count, at += size)
                {
                    std::memcpy(at, &fill, 8);
                }
                return;
            }
            for (; count != 0; --count, at += size)
            {
                uint64_t value;
                std::memcpy(&value, at, 8);
                value = (value & keep) | fill;
                std::memcpy(at, &value, 8);
            }
            return;
        }
        const FinishWordList words = *this;
        for (uint32_t object = 0; object < count; ++object, block += size)
        {
            for (uint32_t i = 0; i < words.m_count; ++i)
            {
                uint64_t value;
                std::memcpy(&value, block + words.m_offsets[i], 8);
                value = (value & words.m_keep[i]) | words.m_fill[i];
                std::memcpy(block + words.m_offsets[i], &value, 8);
            }
        }
    }
};

// The bit of the 8-byte word of an object of size bytes that [offset,
// offset + bytes) covers whole, for bytes of 8 or 16 at a word's start.
uint64_t GetWholeWords(int64_t offset, uint32_t bytes, uint64_t size)
{
    if (bytes == 0 || offset < 0 || offset % 8 != 0 || uint64_t(offset) + bytes > size)
    {
        return 0;
    }
    return (bytes == 16 ? uint64_t(3) : uint64_t(1)) << (offset / 8);
}

// A list with more groups is finished whole, its groups left to the fixup
// passes.
constexpr uint32_t kMostGroups = 16;

// Whether a list of count objects has groups for the one pass, few enough,
// each over every object in order.
bool CoverEveryObject(const PStridedGroup* pointerGroups, uint32_t pointerGroupCount,
                      const PStridedGroup* arrayGroups, uint32_t arrayGroupCount, uint32_t count)
{
    const uint32_t groupCount = pointerGroupCount + arrayGroupCount;
    bool everyObject = groupCount != 0 && groupCount <= kMostGroups && count != 0;
    for (uint32_t g = 0; g < groupCount && everyObject; ++g)
    {
        const PStridedGroup& group =
            g < pointerGroupCount ? pointerGroups[g] : arrayGroups[g - pointerGroupCount];
        everyObject = group.m_start == 0 && group.m_step == 1 && group.m_count == count;
    }
    return everyObject;
}

// How each piece of objects is finished before the groups' stores: by words
// (m_byWords), the words the finish changes (m_finished) but those that one
// group alone writes whole (m_skipped); else the objects whole.
struct PieceFinish
{
    bool m_byWords = false;
    uint64_t m_skipped = 0;
    uint64_t m_finished = 0;
};

// written: the words that the groups write whole; writtenTwice: those that
// more than one group writes.
PieceFinish PlanPieceFinish(const ObjectFinish& finish, bool movesDeferred, uint64_t size,
                            uint64_t written, uint64_t writtenTwice)
{
    PieceFinish plan;
    const uint32_t wordCount = uint32_t(size / 8);
    plan.m_byWords = !movesDeferred && finish.m_wholeKeep.getCount() == wordCount &&
                     size % 8 == 0 && wordCount <= 64;
    plan.m_skipped = plan.m_byWords ? written & ~writtenTwice : 0;
    for (uint32_t w = 0; plan.m_byWords && w < wordCount; ++w)
    {
        const bool changes = finish.m_wholeKeep[w] != ~uint64_t(0) || finish.m_wholeFill[w] != 0;
        plan.m_finished |= changes && ((plan.m_skipped >> w) & 1) == 0 ? uint64_t(1) << w : 0;
    }
    return plan;
}

}  // namespace

struct PClusterReaderBinary::GroupPass
{
    const PStridedGroup* m_group = nullptr;
    const uint8_t* m_cursor = nullptr;
    uint32_t m_taken = 0;
    PointerShortcut m_shortcut;
    PlainArrayRun m_run{};
    ArrayGroupStore m_store = nullptr;
    const PClassDataMemberArray* m_array = nullptr;
    // The object's words the group's records write whole.
    uint64_t m_words = 0;

    // The records of objects [first, first + objects), as far as they
    // pass the checks; how many.
    uint32_t store(uint32_t first, uint32_t objects)
    {
        return m_store == nullptr
                   ? StorePointerRecords(m_shortcut, first, 1, objects, m_cursor, m_group->m_end)
                   : m_store(m_run, first, 1, objects, m_cursor, m_group->m_end);
    }
};

void PClusterReaderBinary::finishListInOnePass(uint32_t listIndex,
                                               const PStridedGroup* pointerGroups,
                                               uint32_t pointerGroupCount,
                                               const PStridedGroup* arrayGroups,
                                               uint32_t arrayGroupCount)
{
    ListState& state = m_states[listIndex];
    const uint32_t count = state.m_list->m_count;
    if (!CoverEveryObject(pointerGroups, pointerGroupCount, arrayGroups, arrayGroupCount, count))
    {
        readyObjects(state, 0, count);
        return;
    }
    GroupPass passes[kMostGroups];
    const uint32_t planned = planGroupPasses(listIndex, pointerGroups, pointerGroupCount,
                                             arrayGroups, arrayGroupCount, passes);
    finishInPieces(state, passes, pointerGroupCount + arrayGroupCount, planned);
    noteGroupPasses(state, passes, planned, pointerGroupCount);
}

uint32_t PClusterReaderBinary::planGroupPasses(uint32_t listIndex,
                                               const PStridedGroup* pointerGroups,
                                               uint32_t pointerGroupCount,
                                               const PStridedGroup* arrayGroups,
                                               uint32_t arrayGroupCount, GroupPass* passes)
{
    ListState& state = m_states[listIndex];
    PInstanceList* list = state.m_list;
    const uint64_t size = list->getClassSize();
    const uint32_t groupCount = pointerGroupCount + arrayGroupCount;
    // The first object is finished whole. Each group's plan is found from
    // it, as the fixup passes find it, once the groups before have stored
    // their records in it: a plan that those passes would not take without
    // a word, or a first record they would not store so, ends the pass.
    readyObjects(state, 0, 1);
    PBase* first = FindLoadedObject(list, 0);
    uint32_t planned = 0;
    for (; planned < groupCount && first != nullptr; ++planned)
    {
        GroupPass& pass = passes[planned];
        const bool pointers = planned < pointerGroupCount;
        pass.m_group =
            pointers ? &pointerGroups[planned] : &arrayGroups[planned - pointerGroupCount];
        pass.m_cursor = pass.m_group->m_payloads;
        FoundMember found;
        if (pointers)
        {
            if (!probePointerGroup(listIndex, first, *pass.m_group, pass.m_shortcut))
            {
                break;
            }
            pass.m_words = GetWholeWords(pass.m_shortcut.m_firstWord, 8, size);
        }
        else
        {
            if (lookUpMember(listIndex, first, pass.m_group->m_member, found) !=
                MemberLookup::USABLE)
            {
                break;
            }
            ArrayPlan plan = makeArrayPlan(state, first, found);
            plan.m_list = listIndex;
            plan.m_field = pass.m_group->m_member;
            if (!makePlainArrayRun(plan, listIndex, pass.m_run))
            {
                break;
            }
            pass.m_array = plan.m_array;
            pass.m_store = SelectArrayGroupStore(
                pass.m_run, (pass.m_group->m_flags & kFixupFlagNoThirdField) == 0);
            int64_t offset = 0;
            uint32_t bytes = 0;
            GetWholeFieldWrite(pass.m_run, offset, bytes);
            pass.m_words = GetWholeWords(offset, bytes, size);
        }
        pass.m_taken = pass.store(0, 1);
        if (pass.m_taken == 0)
        {
            break;
        }
    }
    return planned;
}

void PClusterReaderBinary::finishInPieces(ListState& state, GroupPass* passes, uint32_t groupCount,
                                          uint32_t planned)
{
    const ObjectFinish& finish = *state.m_finish;
    PInstanceList* list = state.m_list;
    const uint32_t count = list->m_count;
    const uint64_t size = list->getClassSize();
    uint8_t* const slots = list->m_storage;
    // The words that one group alone writes whole need no finish first;
    // the others are finished word by word where the finish changes them,
    // or the objects whole when their class has no whole-object finish.
    uint64_t written = 0;
    uint64_t writtenTwice = 0;
    for (uint32_t g = 0; g < planned; ++g)
    {
        writtenTwice |= written & passes[g].m_words;
        written |= passes[g].m_words;
    }
    const PieceFinish plan =
        PlanPieceFinish(finish, state.m_deferredMoves != nullptr, size, written, writtenTwice);
    const bool byWords = plan.m_byWords;
    const uint64_t skipped = plan.m_skipped;
    const FinishWordList finishFirst(finish, plan.m_finished);
    // Pieces that stay in the first level of cache from the finish (or the
    // conversion, which comes with fewer instructions a byte, so that a
    // larger piece pays for the groups' calls) to the last group's stores.
    const uint64_t pieceBytes = state.m_deferredMoves != nullptr ? 16384 : 8192;
    const uint32_t piece =
        uint32_t(std::max<uint64_t>(16, pieceBytes / std::max<uint64_t>(size, 1)));
    uint32_t start = planned == groupCount ? 1 : count;
    readyObjects(state, 1, std::min(start, count) - 1);
    bool stopped = false;
    while (start < count && !stopped)
    {
        const uint32_t end = start + std::min(piece, count - start);
        uint8_t* block = slots + start * size;
        if (byWords)
        {
            finishFirst.apply(block, size, end - start);
        }
        else
        {
            readyObjects(state, start, end - start);
        }
        // A group that stops short stops the later ones where it stopped,
        // so that each object has the records of the first groups in order.
        uint32_t limit = end;
        for (uint32_t g = 0; g < groupCount; ++g)
        {
            GroupPass& pass = passes[g];
            pass.m_taken = start + pass.store(start, limit - start);
            if (pass.m_taken < limit)
            {
                limit = pass.m_taken;
                stopped = true;
            }
        }
        // Words left to a group's records that it did not store are
        // finished after all.
        for (uint32_t g = 0; g < groupCount && stopped; ++g)
        {
            const GroupPass& pass = passes[g];
            FinishWordList(finish, pass.m_words & skipped)
                .apply(slots + pass.m_taken * size, size, end - pass.m_taken);
        }
        start = end;
    }
    if (start < count)
    {
        readyObjects(state, start, count - start);
    }
}

void PClusterReaderBinary::noteGroupPasses(ListState& state, const GroupPass* passes,
                                           uint32_t planned, uint32_t pointerGroupCount)
{
    for (uint32_t g = 0; g < planned; ++g)
    {
        const GroupPass& pass = passes[g];
        DoneGroups& done = g < pointerGroupCount ? m_donePointerGroups : m_doneArrayGroups;
        if (pass.m_taken != 0)
        {
            // Without memory for the note the fixup passes store the records
            // again, to the same effect.
            (void)done.m_groups.add(
                DoneGroup{pass.m_group->m_payloads, pass.m_taken, pass.m_cursor});
        }
        if (pass.m_store != nullptr && pass.m_taken == state.m_list->m_count)
        {
            markCoveredArrays(state, pass.m_run, pass.m_array);
        }
    }
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
