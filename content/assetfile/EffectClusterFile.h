// Effect clusters: an effect described by its variants, scene render passes,
// shaders and Cg programs is written as the cluster the engine loads, in
// either byte order and for either pointer width. The writer lays out the
// parameter definitions, the per-draw stream bindings and the passes'
// parameter location tables itself, so a description names parameters and
// streams only. The content builder's effects and the tests' are
// descriptions of this kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/assetfile/AssetFileWriter.h"
#include "rendering/PlinthShaderPassState.h"

namespace PlinthAssetFile
{

// Which of a draw's parameter buffers holds a parameter's value.
enum class EffectParameterSource
{
    // Tweakable: each material's parameter buffer.
    MATERIAL,
    // Untweakable: the values the renderer computes per draw for the node.
    NODE,
};

// A parameter of a variant. A program reads it when its name is in the
// program's uniform list; one that no program reads (a sampler state the
// texture record already carries) is still a definition that callers find.
struct EffectParameter
{
    std::string name;
    // A shader parameter type code (66 texture, 71 sampler state, 132 the
    // model-view-projection matrix, ...).
    uint8_t parameterType = 0;
    // The PTypeID of a plain-data value; 52 for an object kind.
    uint8_t dataType = 52;
    EffectParameterSource source = EffectParameterSource::MATERIAL;
};

// A vertex-stream input of a vertex program.
struct EffectStream
{
    // The input's name in the Cg program.
    std::string name;
    // The render-data type that feeds it ("Vertex", "ST", "InstanceTransform0").
    std::string renderType;
    // Its PTypeID.
    uint8_t dataType = 3;
};

struct EffectProgram
{
    // Cg text and entry function.
    std::string source;
    std::string entry = "main";
    // Names of the variant's parameters the program reads, in any order.
    std::vector<std::string> uniforms;
};

// One draw of a segment: a program pair and its fixed-function state.
struct EffectShaderPass
{
    EffectProgram vertex;
    EffectProgram fragment;
    // The vertex program's stream inputs.
    std::vector<EffectStream> streams;
    Plinth::PRendering::PShaderPassStateGL state;
};

struct EffectShader
{
    std::vector<EffectShaderPass> passes;
};

struct EffectScenePass
{
    // The scene render pass type, by name.
    std::string type;
    // One shader per context variant of the effect, in the effect's order.
    std::vector<EffectShader> shaders;
};

struct EffectVariant
{
    std::vector<EffectParameter> parameters;
    std::vector<EffectScenePass> passes;
};

struct EffectDescription
{
    // The effect's file name as the effect tools would record it.
    std::string effectFile;
    // Context switches by name, in evaluation order.
    std::vector<std::string> contextSwitches;
    // The context variant table: per context variant its switch value words,
    // sorted as the effect searches them. An effect without switches has one
    // entry of no words.
    std::vector<std::vector<uint32_t>> contextVariants = {{}};
    std::vector<EffectVariant> variants;
};

// The effect's cluster for a writer of the given pointer width (4 as a
// 32-bit effect tool writes; the program's own width takes its runtime
// layouts). Throws std::invalid_argument for a description that names a
// parameter no variant has, or whose passes hold another number of shaders
// than there are context variants.
ClusterFile BuildEffectCluster(const EffectDescription& effect, ByteOrder order,
                               uint32_t pointerWidth = sizeof(void*));

// The pass state of opaque copies (no blending, no depth test or writes, no
// culling) and of sprites (the same with alpha blending).
Plinth::PRendering::PShaderPassStateGL OpaqueCopyState();
Plinth::PRendering::PShaderPassStateGL AlphaBlendState();

}  // namespace PlinthAssetFile
