/*
 * Describes the sample content's two effects and writes each as an effect cluster. Each effect is
 * one variant holding one pass, made of four parts. The first is a vertex and a fragment Cg
 * program read from the source tree. The others are the uniforms each stage names, the vertex
 * streams feeding its inputs, and a render state, alongside the parameters the engine fills from
 * the material or the drawn node. EffectClusters pairs each cluster path with the function that
 * builds its description, and the builder hands each result to WriteEffectCluster, which encodes
 * it in the given byte order and pointer width.
 */
#include "content/builder/content_effects.h"

#include "ObjectModel/PlinthType.h"
#include "content/builder/content_effect_sources.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace content
{

using namespace PlinthAssetFile;
using namespace Plinth::PRendering;

namespace
{

// Both programs are read before anything else is set. An unreadable file throws std::runtime_error
// out of the effect's build function, so no cluster is written for that effect. Uniforms, streams
// and state are left for the caller.
EffectShaderPass ProgramPair(const char* vertexFile, const char* fragmentFile)
{
    EffectShaderPass pass;
    pass.vertex.source = ReadEffectSource(vertexFile);
    pass.fragment.source = ReadEffectSource(fragmentFile);
    return pass;
}

}  // namespace

EffectDescription SpriteEffect()
{
    EffectShaderPass pass = ProgramPair("sprite_vertex.cg", "sprite_fragment.cg");
    // The same uniform names appear again as parameter names in variant.parameters below.
    pass.vertex.uniforms = {"WorldViewProjection"};
    pass.fragment.uniforms = {"TextureSampler"};
    // The quad's corner, then the sprite record's three per-instance words.
    pass.streams = {{"corner", "Vertex", Plinth::PTYPEID_FLOAT2},
                    {"placement", "InstanceTransform0", Plinth::PTYPEID_FLOAT4},
                    {"textureRect", "InstanceTransform1", Plinth::PTYPEID_FLOAT4},
                    {"sizeDepth", "InstanceTransform2", Plinth::PTYPEID_FLOAT4}};
    pass.state = AlphaBlendState();
    EffectVariant variant;
    variant.parameters = {
        {"TextureSampler", PARAMETER_TYPE_TEXTURE, 52, EffectParameterSource::MATERIAL},
        {"LinearClampSampler", PARAMETER_TYPE_SAMPLER, 52, EffectParameterSource::MATERIAL},
        {"WorldViewProjection", NODE_MODEL_VIEW_PROJ, Plinth::PTYPEID_MATRIX4X4,
         EffectParameterSource::NODE},
    };
    variant.passes = {{"Opaque", {{{pass}}}}};
    EffectDescription effect;
    effect.effectFile = "sprite.cgfx";
    effect.variants = {variant};
    return effect;
}

EffectDescription ViewportEffect()
{
    EffectShaderPass pass = ProgramPair("viewport_vertex.cg", "viewport_fragment.cg");
    pass.fragment.uniforms = {"ColorBuffer"};
    pass.streams = {{"vertex", "Vertex", Plinth::PTYPEID_FLOAT3},
                    {"st", "ST", Plinth::PTYPEID_FLOAT2}};
    pass.state = OpaqueCopyState();
    EffectVariant variant;
    variant.parameters = {
        {"ColorBuffer", PARAMETER_TYPE_TEXTURE, 52, EffectParameterSource::MATERIAL},
    };
    variant.passes = {{"ApplyPostEffect", {{{pass}}}}};
    EffectDescription effect;
    effect.effectFile = "viewport.cgfx";
    effect.variants = {variant};
    return effect;
}

// The static table is built on the first call only. The third entry calls SpriteEffect again, so
// the loading cluster is a second copy of the sprite effect written under its own path.
const std::vector<EffectClusterEntry>& EffectClusters()
{
    // The loading screen draws its picture as a sprite.
    static const std::vector<EffectClusterEntry> s_entries = {
        {"assets/GL/shaders/sprite.cgfx.plinth", &SpriteEffect},
        {"assets/GL/shaders/viewport.cgfx.plinth", &ViewportEffect},
        {"assets/GL/loading/loading.cgfx.plinth", &SpriteEffect},
    };
    return s_entries;
}

// A relative path keeps the file under root. create_directories does nothing for folders that
// already exist.
void WriteEffectCluster(const EffectDescription& effect, const std::filesystem::path& root,
                        const std::string& path, ByteOrder order, uint32_t pointerWidth)
{
    const std::filesystem::path file = root / path;
    std::filesystem::create_directories(file.parent_path());
    WriteClusterFile(BuildEffectCluster(effect, order, pointerWidth), file.string());
}

}  // namespace content
