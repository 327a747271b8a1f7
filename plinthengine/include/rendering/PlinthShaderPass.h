// A shader pass as effect files carry it: its programs, where each program's
// parameters lie in the draw's four parameter buffers, its vertex program's
// stream locations and its fixed-function state. Loading and recording read
// passes without GL; binding programs, feeding parameters and applying state
// is the GL back end's work, defined there and run by playback
// (rendering/gl/PlinthShaderPassGL.h gives its playback context).
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "rendering/PlinthShaderParameterDefinition.h"
#include "rendering/PlinthShaderPassState.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

class PShaderVertexProgram;
class PShaderFragmentProgram;
class PShaderGeometryProgram;
class PShaderComputeProgram;
struct PRenderStateRecord;
struct PShaderParameterCaptureBufferStream;
struct PStreamDescriptionGL;
struct PPlaybackContextGL;

// Parameter buffers of a draw, by update frequency.
enum PParameterLocationType : uint32_t
{
    PARAMETERS_SCENE_WIDE = 0,
    PARAMETERS_MATERIAL = 1,
    PARAMETERS_NODE = 2,
    PARAMETERS_SEGMENT = 3,
    PARAMETER_LOCATION_TYPE_COUNT = 4,
};

// Per location type, the run of a program's parameters fed from that buffer:
// entries (and parameter records) start to start + count - 1.
struct PShaderPassParameterLocationTypesBase : PBase
{
    uint16_t m_parameterStart[PARAMETER_LOCATION_TYPE_COUNT] = {0, 0, 0, 0};
    uint16_t m_parameterCount[PARAMETER_LOCATION_TYPE_COUNT] = {0, 0, 0, 0};

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct PShaderPassParameterLocationTypes : PShaderPassParameterLocationTypesBase
{
    PArray<PShaderParameterCaptureBufferLocationType, 2> m_parameterLocations;

    // The entries of location type t, or null when the run lies outside the
    // list (a corrupt table binds nothing).
    const PShaderParameterCaptureBufferLocationType* getRun(uint32_t t) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The constant-buffer form of the location entries, for back ends that feed
// programs through constant buffers; the GL pass reads only the plain form.
struct PShaderPassParameterLocationTypesConstantBuffer : PShaderPassParameterLocationTypesBase
{
    PArray<PShaderParameterCaptureBufferLocationTypeConstantBuffer, 4> m_parameterLocations;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The platform-independent part of a pass.
class PShaderPassBase : public PBase
{
public:
    PShaderVertexProgram* m_vertexProgram = nullptr;
    PShaderFragmentProgram* m_fragmentProgram = nullptr;
    PShaderGeometryProgram* m_geometryProgram = nullptr;
    PShaderComputeProgram* m_computeProgram = nullptr;
    PArray<PShaderParameterCaptureBufferLocation, 2> m_streamLocations;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// How playback reads a stream binding that recording wrote into a segment
// parameter buffer: false when the binding's block is not allocated. The
// blocks are the geometry's, so the draw playback supplies the reader.
using PDescribeStreamGL = bool (*)(const PShaderParameterCaptureBufferStream& binding,
                                   PStreamDescriptionGL& description);

// The pass of the GL platform: recording reads its data, playback calls its
// functions.
class PShaderPassGL : public PShaderPassBase
{
public:
    // Makes this pass's state current: groups the previous pass changed and
    // this one does not go back to the baseline, then this pass's groups.
    PResult applyState(PPlaybackContextGL& context) const;
    // Returns every group the current pass set to the baseline.
    static PResult resetState(PPlaybackContextGL& context);

    // Sets up (when needed) and binds both programs, and makes this pass and
    // its bindings current. Set-up and bind failures are reported and left
    // for the next bind to retry.
    PResult bindPrograms(PPlaybackContextGL& context);
    // Unbinds the current programs and disables their profiles.
    static PResult unbindPrograms(PPlaybackContextGL& context);

    // Location type t of the record, on the current bindings; always 0.
    PResult setParameters(PPlaybackContextGL& context, const PRenderStateRecord* record,
                          uint32_t locationType) const;
    PResult setTextureParameters(PPlaybackContextGL& context, const PRenderStateRecord* record,
                                 uint32_t locationType) const;
    PResult disableTextureParameters(PPlaybackContextGL& context, const PRenderStateRecord* record,
                                     uint32_t locationType) const;
    // The record's vertex streams on the current vertex binding, each binding
    // read by describe; always 0.
    PResult setStreams(PPlaybackContextGL& context, const PRenderStateRecord* record,
                       PDescribeStreamGL describe) const;
    PResult disableStreams(PPlaybackContextGL& context, const PRenderStateRecord* record) const;

    PShaderPassStateGL m_state;
    PShaderPassParameterLocationTypes m_vertexParameterLocation;
    PShaderPassParameterLocationTypes m_fragmentParameterLocation;
    PShaderPassParameterLocationTypes m_vertexTexParameterLocation;
    PShaderPassParameterLocationTypes m_fragmentTexParameterLocation;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The final pass class adds nothing to its GL part.
class PShaderPass : public PShaderPassGL
{
public:
    // Undoes what binding the pass did, in order: the texture parameters of
    // each location type, the vertex program's stream inputs, the programs.
    // Before foreign drawing and at the end of every list. 0.
    PResult unbind(PPlaybackContextGL& context, const PRenderStateRecord* record) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
