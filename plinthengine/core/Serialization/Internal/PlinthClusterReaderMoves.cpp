// Lists of fixed-size objects on the converting path whose class converts by
// moving bytes: the moves are found once for the class and run over all its
// objects, in place of the swap, the default fill, the member-by-member
// conversion and the finish.
#include <algorithm>
#include <memory>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthClusterReader.h"
#include "PlinthObjectConversionProgram.h"
#include "Serialization/PlinthStreamReader.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// File objects read at once before they are converted: they are still in
// the cache when the moves read them.
constexpr uint32_t kPieceBytes = 256 * 1024;

}  // namespace

PResult PClusterReaderBinary::buildMoves(ListState& state, PObjectConversionProgram& moves,
                                         bool& built)
{
    built = false;
    if (state.m_movesRefused)
    {
        return PE_NO_ERROR;
    }
    PClassDescriptor* runtime = state.m_class;
    const PResult result = getFinish(runtime, state.m_finish);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const uint8_t* defaults = runtime->getDefaultBuffer();
    built = defaults != nullptr &&
            moves.build(*state.m_mapping, *runtime, defaults, *state.m_finish, m_byteSwapped);
    state.m_movesRefused = !built;
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::readObjectsByMoves(ListState& state, PObjectConversionProgram& moves)
{
    // The file objects end where the array data starts; the runtime objects
    // are no smaller, so none is written over file bytes not yet read.
    const uint32_t count = state.m_header.m_count;
    const uint64_t fileSize = state.m_mapping->getFileSize();
    const uint64_t runtimeSize = state.m_class->m_size;
    uint8_t* const slots = state.m_list->m_storage;
    uint8_t* const fileObjects = state.m_arrayData - state.m_header.m_objectsSize;
    if (waitsForOnePass(state) && !state.m_relayout && state.m_list->getClassSize() == runtimeSize)
    {
        // Converted in the one pass, a piece at a time just before its
        // fixups, so that the pass finds the piece in the cache.
        m_keptMoves.push_back(std::make_unique<PObjectConversionProgram>(std::move(moves)));
        state.m_deferredMoves = m_keptMoves.back().get();
        state.m_finishDeferred = true;
        return m_stream.getWithCheck(fileObjects, uint32_t(count * fileSize));
    }
    const uint32_t piece = uint32_t(std::max<uint64_t>(1, kPieceBytes / fileSize));
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t now = std::min(count - done, piece);
        uint8_t* files = fileObjects + done * fileSize;
        const PResult result = m_stream.getWithCheck(files, uint32_t(now * fileSize));
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        moves.run(files, slots + done * runtimeSize, now);
        done += now;
    }
    state.m_objectsReady = true;
    return PE_NO_ERROR;
}

void PClusterReaderBinary::readyObjects(const ListState& state, uint32_t first,
                                        uint32_t count) const
{
    uint8_t* const slots = state.m_list->m_storage + uint64_t(first) * state.m_list->getClassSize();
    if (state.m_deferredMoves == nullptr)
    {
        ApplyObjectFinish(*state.m_finish, slots, count);
        return;
    }
    const uint64_t fileSize = state.m_mapping->getFileSize();
    const uint8_t* fileObjects = state.m_arrayData - state.m_header.m_objectsSize;
    state.m_deferredMoves->run(fileObjects + uint64_t(first) * fileSize, slots, count);
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
