/*
 * Builds in memory the two effects the frame tests draw with: a sprite effect in the "Opaque"
 * scene pass and a viewport effect in "ApplyPostEffect", from Cg source files. The engine's shader
 * structures are filled by hand. beginEffect loads both programs' source and creates one render
 * pass holding one shader. buildSprite and buildViewport then lay out the material parameters,
 * bind vertex inputs to per-draw buffer slots and hook the fragment sampler to the material's
 * texture. The constructor builds the viewport only if the sprite succeeded, and every failure
 * ends up in m_error.
 */
#include "render/render_test_effects.h"

#include <exception>

#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthType.h"
#include "content/builder/content_effect_sources.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthSceneRenderPassType.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"

namespace OrevaultTest
{

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;
using Plinth::PGeometry::PRenderDataType;
using Plinth::PGeometry::PRenderDataTypeId;

namespace
{

// One vertex program input: its name in the Cg source and its built-in render data type.
struct StreamInput
{
    const char* name;
    PRenderDataTypeId type;
};

// The per-draw buffer: its size word, then one stream binding per input.
constexpr uint16_t kFirstBinding = 8;
// The node buffer: its size word, then the world-view-projection matrix.
constexpr uint16_t kMatrixOffset = 16;
// The 64-byte matrix after offset 16 makes the node buffer 80 bytes.
constexpr uint16_t kNodeSize = kMatrixOffset + 64;

// Binds the vertex program's inputs, in order, to the per-draw buffer.
void AddStreams(PShader& shader, PShaderPass& pass, PShaderVertexProgram& vertex,
                std::initializer_list<StreamInput> inputs)
{
    // Bindings start at 8 and grow by one stream record each. The sprite's four inputs sit at 8,
    // 8+s, 8+2s and 8+3s, where s is sizeof(PShaderParameterCaptureBufferStream), and the buffer
    // is 8+4s.
    uint16_t offset = kFirstBinding;
    for (const StreamInput& input : inputs)
    {
        Plinth::PString name;
        name.set(input.name);
        // The program's stream list, the pass's locations and the shader's requirements are
        // appended in the same order, so their i-th entries describe the same input.
        vertex.m_paramsAndStreams.m_streamDefinitions.add(name);
        pass.m_streamLocations.add(PShaderParameterCaptureBufferLocation{offset});
        PShaderStreamDefinition requirement;
        requirement.m_renderType = PRenderDataType::GetBuiltIn(input.type);
        requirement.m_name.set(input.name);
        requirement.m_bufferLoc.m_offset = offset;
        shader.m_streamDefinitionsForPasses.add(requirement);
        offset = uint16_t(offset + sizeof(PShaderParameterCaptureBufferStream));
    }
    // The per-draw buffer ends just past the last binding.
    shader.m_parameterBufferSize = offset;
}

// The fragment program's one sampler reads the material's first parameter.
void AddMaterialTexture(PShaderPass& pass, PShaderFragmentProgram& fragment, const char* name,
                        const PShaderParameterDefinition& material)
{
    // Declares the sampler in the fragment program under the same name as the material parameter.
    PShaderParameterDefinitionGL sampler;
    sampler.m_name.set(name);
    sampler.m_parameterType = SEMANTIC_TEXTURE;
    fragment.m_paramsAndStreams.m_parameterDefinitions.add(sampler);
    PShaderPassParameterLocationTypes& table = pass.m_fragmentTexParameterLocation;
    // The fragment texture table's material range is its first entry, one entry long.
    table.m_parameterStart[PARAMETERS_MATERIAL] = 0;
    table.m_parameterCount[PARAMETERS_MATERIAL] = 1;
    // Uses the material parameter's laid-out offset, so this must run after
    // LayoutShaderParameters.
    table.m_parameterLocations.add({material.m_bufferLoc.m_offset, 0});
}

}  // namespace

// Any std::exception thrown while building is caught and its message kept in m_error, so
// construction itself does not throw one.
InMemoryEffects::InMemoryEffects()
{
    try
    {
        buildSprite();
        if (m_error.empty())
        {
            buildViewport();
        }
    }
    catch (const std::exception& failure)
    {
        m_error = failure.what();
    }
}

InMemoryEffects::~InMemoryEffects() = default;

// Returns null with m_error set when the named scene render pass type has not been registered.
PShader* InMemoryEffects::beginEffect(Effect& effect, const char* vertexFile,
                                      const char* fragmentFile, const char* passType)
{
    effect.vertex = std::make_unique<PShaderVertexProgram>();
    effect.fragment = std::make_unique<PShaderFragmentProgram>();
    effect.vertexCode.set(content::ReadEffectSource(vertexFile).c_str());
    effect.fragmentCode.set(content::ReadEffectSource(fragmentFile).c_str());
    // The programs keep pointers to the Effect's own code strings, so those strings must live as
    // long as the programs.
    effect.vertex->m_source.m_code = &effect.vertexCode;
    effect.vertex->m_source.m_entry.set("main");
    effect.fragment->m_source.m_code = &effect.fragmentCode;
    effect.fragment->m_source.m_entry.set("main");

    PSceneRenderPassType* type = PSceneRenderPassType::Find(passType);
    if (type == nullptr)
    {
        m_error = std::string("no scene render pass type ") + passType;
        return nullptr;
    }
    // Exactly one render pass with one shader. The returned pointer aims into that array and stays
    // valid only while it is not resized.
    effect.variant.m_sceneRenderPasses.resize(1);
    PSceneRenderPass& renderPass = effect.variant.m_sceneRenderPasses[0];
    renderPass.m_passType = type;
    renderPass.m_shaders.resize(1);
    return &renderPass.m_shaders[0];
}

void InMemoryEffects::buildSprite()
{
    Effect& effect = m_sprite;
    PShader* shader = beginEffect(effect, "sprite_vertex.cg", "sprite_fragment.cg", "Opaque");
    if (shader == nullptr)
    {
        return;
    }
    // The material holds the atlas and the collection's sampler.
    auto& tweakable = effect.variant.m_tweakableShaderParameterDefinitions;
    // The texture first, then the sampler; AddMaterialTexture later reads entry 0.
    tweakable.resize(2);
    tweakable[0].m_name.set("TextureSampler");
    tweakable[0].m_parameterType = PARAMETER_TYPE_TEXTURE;
    tweakable[1].m_name.set("LinearClampSampler");
    tweakable[1].m_parameterType = PARAMETER_TYPE_SAMPLER;
    uint32_t total = 0;
    // Gives each parameter its offset after the fixed part of the buffer and writes the buffer's
    // total size into total.
    if (LayoutShaderParameters(kParameterBufferFixedSize, tweakable.getElements(), 2, &total,
                               nullptr) != PE_NO_ERROR)
    {
        m_error = "the sprite material's parameters could not be laid out";
        return;
    }
    // The total is narrowed to 16 bits.
    effect.variant.m_tweakableParameterBufferSize = uint16_t(total);

    // Filled locally, then copied into the shader by add. Its program pointers stay owned by the
    // Effect.
    PShaderPass pass;
    pass.m_vertexProgram = effect.vertex.get();
    pass.m_fragmentProgram = effect.fragment.get();
    AddStreams(*shader, pass, *effect.vertex,
               {{"corner", PRenderDataTypeId::Vertex},
                {"placement", PRenderDataTypeId::InstanceTransform0},
                {"textureRect", PRenderDataTypeId::InstanceTransform1},
                {"sizeDepth", PRenderDataTypeId::InstanceTransform2}});
    PShaderParameterDefinitionGL matrix;
    matrix.m_name.set("WorldViewProjection");
    matrix.m_parameterType = NODE_MODEL_VIEW_PROJ;
    effect.vertex->m_paramsAndStreams.m_parameterDefinitions.add(matrix);
    PShaderPassParameterLocationTypes& vertexTable = pass.m_vertexParameterLocation;
    // The node table's one entry is the matrix at kMatrixOffset, matching the capture definition
    // below.
    vertexTable.m_parameterStart[PARAMETERS_NODE] = 0;
    vertexTable.m_parameterCount[PARAMETERS_NODE] = 1;
    vertexTable.m_parameterLocations.add({kMatrixOffset, Plinth::PTYPEID_MATRIX4X4});
    AddMaterialTexture(pass, *effect.fragment, "TextureSampler", tweakable[0]);
    shader->m_passes.add(pass);
    // The sprite needs material, node and per-draw buffers. The viewport below has no matrix and
    // leaves out the node buffer.
    shader->m_parameterBufferFrequenciesRequired =
        SHADER_CAPTURE_MATERIAL | SHADER_CAPTURE_NODE | SHADER_CAPTURE_PER_DRAW;

    // Tells the capture to write the model-view-projection matrix as 64 bytes at offset 16 of the
    // node buffer, where the vertex table above reads it.
    PShaderParameterDefinition capture;
    capture.m_parameterType = NODE_MODEL_VIEW_PROJ;
    capture.m_dataType = Plinth::PTYPEID_MATRIX4X4;
    capture.m_bufferLoc.m_offset = kMatrixOffset;
    capture.m_bufferLoc.m_size = 64;
    effect.variant.m_untweakableShaderParameterDefinitions.add(capture);
    effect.variant.m_untweakableParameterBufferSize = kNodeSize;
}

void InMemoryEffects::buildViewport()
{
    Effect& effect = m_viewport;
    PShader* shader =
        beginEffect(effect, "viewport_vertex.cg", "viewport_fragment.cg", "ApplyPostEffect");
    if (shader == nullptr)
    {
        return;
    }
    auto& tweakable = effect.variant.m_tweakableShaderParameterDefinitions;
    // One parameter: the colour buffer the viewport copies from.
    tweakable.resize(1);
    tweakable[0].m_name.set("ColorBuffer");
    tweakable[0].m_parameterType = PARAMETER_TYPE_TEXTURE;
    uint32_t total = 0;
    if (LayoutShaderParameters(kParameterBufferFixedSize, tweakable.getElements(), 1, &total,
                               nullptr) != PE_NO_ERROR)
    {
        m_error = "the viewport material's parameters could not be laid out";
        return;
    }
    effect.variant.m_tweakableParameterBufferSize = uint16_t(total);

    PShaderPass pass;
    pass.m_vertexProgram = effect.vertex.get();
    pass.m_fragmentProgram = effect.fragment.get();
    // Only positions and texture coordinates; no instance data.
    AddStreams(*shader, pass, *effect.vertex,
               {{"vertex", PRenderDataTypeId::Vertex}, {"st", PRenderDataTypeId::ST}});
    AddMaterialTexture(pass, *effect.fragment, "ColorBuffer", tweakable[0]);
    shader->m_passes.add(pass);
    shader->m_parameterBufferFrequenciesRequired =
        SHADER_CAPTURE_MATERIAL | SHADER_CAPTURE_PER_DRAW;
}

}  // namespace OrevaultTest
