// PEffectVariant: one compiled combination of an effect's material switches.
// It holds a scene render pass per pass type it supports, with the shaders
// that draw in it, and the definitions of its parameters: tweakable ones,
// whose values each material keeps in a parameter buffer, and untweakable
// ones, which the renderer fills for every draw.
//
// Start-up numbers the registered scene render pass types; every loaded
// variant then gets a lookup from that number to its pass, in slots the
// cluster reader reserves after the variants' instance list. Loading,
// material creation and look-ups run on the main thread.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthString.h"
#include "Serialization/PlinthChildClassVisitor.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth
{
class PCluster;
class PInstanceList;
}  // namespace Plinth

namespace Plinth::PRendering
{

class PEffect;
class PMaterial;

// One material switch setting a variant was compiled with.
class PMaterialSwitch : public PBase
{
public:
    // "PMaterialSwitch", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PString m_name;
    PString m_value;
};

class PEffectVariant : public PBase
{
public:
    // No effect and everything empty; the class's construct-in-place refers
    // to the default effect instead.
    PEffectVariant() = default;

    // Numbers the registered scene render pass types 0, 1, ... from the
    // registry's head and reserves one lookup slot per type for every
    // variant loaded later. PE_ALREADY_EXISTS (reported) once any variant was loaded.
    static PResult InitializeLookupTable();
    // Builds the lookup of every variant of a loaded list in the list's
    // over-allocation and checks the variant's passes; PE_INSUFFICIENT_INFORMATION (reported) when
    // the list has none though types are numbered, PE_CORRUPT_DATA (reported) for a pass
    // whose folding table names a context variant it does not have.
    static PResult FixInstancesAfterLoading(PInstanceList* instanceList);
    // The number of numbered types.
    static uint32_t GetLookupSize();
    // Variants of a file whose records hold pointers of another width, in
    // the reader's steps: MOVE lays out anew the untweakable definitions and
    // each shader's per-draw definitions and stream bindings (after its size
    // word) and remaps the passes' location tables and stream locations,
    // the tweakable entries included; COMMIT gives the tweakable definitions
    // the layout parameter buffers take. PE_CORRUPT_DATA (reported) for a table entry that
    // names no value, an entry in two runs, a pass shared by two shaders or
    // a block past 16 bits.
    static PResult RelayoutObjects(PInstanceList* instanceList, PChildRelayoutStep step);

    // The first scene render pass of that type (by identity); null for none.
    PSceneRenderPass* findSceneRenderPass(const PSceneRenderPassType* type) const;
    // The pass a material draws with for the requested type: the material's
    // remap applied, then the lookup slot, else the search.
    PSceneRenderPass* findSceneRenderPassForMaterial(const PMaterial& material,
                                                     const PSceneRenderPassType* requested) const;
    // A new material of this variant in the cluster, over a new zeroed
    // parameter buffer; null (nothing left behind) when either cannot be had.
    PMaterial* createMaterial(PCluster* cluster);
    // The tweakable, then the untweakable definition of exactly that name;
    // null for a null name or none.
    PShaderParameterDefinition* findParameter(const char* name);

    // "PEffectVariant", without default constructor, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PEffect* m_effect = nullptr;
    PArray<PMaterialSwitch> m_switches;
    PArray<PSceneRenderPass> m_sceneRenderPasses;
    // By pass-type number: the variant's pass of that type, or null.
    PArray<PSceneRenderPass*> m_sceneRenderPassLookup;
    uint16_t m_largestShaderPassCount = 0;
    PArray<PShaderParameterDefinition> m_tweakableShaderParameterDefinitions;
    PArray<PShaderParameterDefinition> m_untweakableShaderParameterDefinitions;
    // Bytes of a parameter buffer of this variant, its own fields included:
    // 0, or at least the buffer's fixed part.
    uint16_t m_tweakableParameterBufferSize = 0;
    // Bytes of a draw's block of untweakable values, its size word included.
    uint16_t m_untweakableParameterBufferSize = 0;
};

}  // namespace Plinth::PRendering
