// What a shader program reads: its input streams (each fed from a vertex
// stream of the mesh being drawn, its binding written into the draw's capture
// buffer) and its parameters. Described with the geometry module, whose
// render-data types the streams name.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthString.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth::PGeometry
{
class PRenderDataType;
}

namespace Plinth::PRendering
{

// One input stream of a program.
struct PShaderStreamDefinition : PBase
{
    // Stored in asset files as the type's name.
    PGeometry::PRenderDataType* m_renderType = nullptr;
    PString m_name;
    // Where the stream's binding record lies in the draw's capture buffer.
    PShaderParameterCaptureBufferLocationSize m_bufferLoc;
    // Supplied with the data; only compared.
    uint16_t m_nameHash = 0;
    // The PTypeID the program expects; the back end takes the vertex
    // stream's own.
    uint8_t m_dataType = 52;
    // Tells inputs of one render-data type apart by position.
    uint8_t m_index = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct PShaderProgramParamsAndStreams : PBase
{
    PArray<PShaderStreamDefinition, 4> m_streamDefinitions;
    PArray<PShaderParameterDefinition, 4> m_parameterDefinitions;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
