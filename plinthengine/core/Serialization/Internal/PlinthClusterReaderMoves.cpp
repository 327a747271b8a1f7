// Lists of fixed-size objects on the converting path whose class converts by
// moving bytes: the moves are found once for the class and run over all its
// objects, in place of the swap, the default fill, the member-by-member
// conversion and the finish.
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthClusterReader.h"
#include "PlinthObjectConversionProgram.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

PResult PClusterReaderBinary::convertByMoves(ListState& state, const uint8_t* fileObjects,
                                             bool& converted)
{
    converted = false;
    PClassDescriptor* runtime = state.m_class;
    const PResult result = getFinish(runtime, state.m_finish);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const uint8_t* defaults = runtime->getDefaultBuffer();
    PObjectConversionProgram moves;
    if (defaults == nullptr ||
        !moves.build(*state.m_mapping, *runtime, defaults, *state.m_finish, m_byteSwapped))
    {
        return PE_NO_ERROR;
    }
    moves.run(fileObjects, state.m_list->m_storage, state.m_header.m_count);
    state.m_objectsReady = true;
    converted = true;
    return PE_NO_ERROR;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
