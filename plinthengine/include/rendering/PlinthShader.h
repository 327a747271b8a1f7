// What an effect variant draws with for one scene render pass type: the
// scene render pass with one shader per context variant of the effect, and
// the shader with its passes (each recorded as one draw, in order), the
// parameters and vertex streams those passes read and the parameter
// buffers a draw with it needs. Scene render passes and shaders live in
// effect clusters and are only read after loading.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthString.h"
#include "rendering/PlinthSceneRenderPassType.h"
#include "rendering/PlinthShaderParameterDefinition.h"
#include "rendering/PlinthShaderPass.h"
#include "rendering/PlinthShaderStreamDefinition.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

// Bits of PShader::m_parameterBufferFrequenciesRequired: the parameter
// buffers a draw builds.
constexpr uint32_t SHADER_CAPTURE_SCENE_WIDE = 0x1;
constexpr uint32_t SHADER_CAPTURE_MATERIAL = 0x2;
constexpr uint32_t SHADER_CAPTURE_NODE = 0x4;
// Lights, shadows, vertex streams and dynamic streams.
constexpr uint32_t SHADER_CAPTURE_PER_DRAW = 0x8;

class PShader : public PBase
{
public:
    // All four parameter buffers, everything else empty.
    PShader() = default;

    // The first stream definition of that render-data type; null for a null
    // type or none.
    const PShaderStreamDefinition* findStreamDefinition(
        const PGeometry::PRenderDataType* renderType) const;

    // "PShader", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    uint32_t m_parameterBufferFrequenciesRequired = 0xF;
    PArray<PShaderPass> m_passes;
    // What the renderer writes into a draw's segment parameter block.
    PArray<PShaderParameterDefinition> m_parameterDefinitionsForPasses;
    // The vertex streams the passes read: each binding goes at its
    // m_bufferLoc offset in the segment parameter block.
    PArray<PShaderStreamDefinition> m_streamDefinitionsForPasses;
    // Bytes of the segment parameter block, its size word included.
    uint32_t m_parameterBufferSize = 0;
};

// Program entry points and profiles as the effect tools recorded them.
class PShaderPassInfo : public PBase
{
public:
    // "PShaderPassInfo", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PString m_vertexEntryPoint;
    PString m_fragmentEntryPoint;
    PString m_geometryEntryPoint;
    PString m_computeEntryPoint;
    uint32_t m_vertexProfile = 0;
    uint32_t m_fragmentProfile = 0;
    uint32_t m_geometryProfile = 0;
    uint32_t m_computeProfile = 0;
};

// Per context variant: the context variants whose shader and programs it
// shares.
class PContextVariantFoldingTable : public PBase
{
public:
    // "PContextVariantFoldingTable", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    uint32_t m_contextVariantIndex = 0;
    uint32_t m_contextVariantVpIndex = 0;
    uint32_t m_contextVariantFpIndex = 0;
    uint32_t m_contextVariantGsIndex = 0;
    uint32_t m_contextVariantCsIndex = 0;
};

class PSceneRenderPass : public PBase
{
public:
    // Of the type "NULL", with empty arrays.
    PSceneRenderPass();

    // The shader of a context variant; null for -1 or an index past the
    // shaders.
    PShader* getShader(int32_t contextVariantIndex);
    // 0, or PE_CORRUPT_DATA (reported) when a folding entry names a context variant past
    // the pass's shaders.
    PResult checkFoldingTable() const;

    // "PSceneRenderPass", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PSceneRenderPassType* m_passType;
    // Element i serves context variant i.
    PArray<PShader> m_shaders;
    // Carried as data: loaded, copied and reachable from scripts; no
    // drawing step reads them.
    PArray<PShaderPassInfo> m_entryPoints;
    PArray<PContextVariantFoldingTable> m_variantsFoldingTable;
    PArray<PString> m_platforms;
    bool m_platformsAreInclude = false;
};

}  // namespace Plinth::PRendering
