// Scene render pass types and their numbering, effect variants' pass
// lookups after a load, the pass a material draws with, material creation
// and parameter look-up, lights and shadow casters, the rendering module's
// start-up and shut-down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthUtilityRendering.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PRendering;

namespace
{

// Fixture for the variant tests: the engine is started once for the whole suite, and each test
// gets its own m_cluster, which holds the instance lists made by LoadedList and the materials some
// tests create.
class EffectVariantTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A failed start stops the suite's set-up, and the engine's last error text is added to
        // the failure message.
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
    }
    static void TearDownTestSuite() { TerminateEngine(); }

    // Exact-name lookup of a registered type; the tests compare its result with the descriptor's
    // case-blind find, which returns the same object for built-in types.
    static PSceneRenderPassType* Type(const char* name) { return PSceneRenderPassType::Find(name); }

    // A variant with passes of the given types, in order.
    static void AddPasses(PEffectVariant& variant, const std::vector<const char*>& types)
    {
        for (const char* name : types)
        {
            PSceneRenderPass pass;
            // The semantic descriptor's find ignores case and creates unknown names on demand, so
            // a name such as "LateComposite" gets a new dynamic type instead of null. The null
            // branch is taken only when find refuses, for example a name over 63 characters. The
            // second call returns the object the first call registered.
            pass.m_passType = PSceneRenderPassType::GetSemanticDescriptor()->find(name) != nullptr
                                  ? static_cast<PSceneRenderPassType*>(
                                        PSceneRenderPassType::GetSemanticDescriptor()->find(name))
                                  : nullptr;
            // A failed add returns from this helper only, not from the calling test.
            ASSERT_EQ(variant.m_sceneRenderPasses.add(pass), PE_NO_ERROR);
        }
    }

    // A list of count variants as the cluster reader leaves it: objects
    // built, the lookup slots reserved after them.
    PInstanceList* LoadedList(uint32_t count, bool withSlots)
    {
        // The class descriptor gives allocateInstanceList the object type and slot size for each
        // entry.
        PClassDescriptor* descriptor = PEffectVariant::GetClassDescriptor();
        // Bytes for one lookup table per variant, with GetLookupSize pointers in each; with 8
        // numbered types on a 64-bit build, count 2 gives 2 * 8 * 8 = 128 bytes.
        const size_t slots = size_t(count) * PEffectVariant::GetLookupSize() * sizeof(void*);
        // The 16 bytes beyond the tables leave room for rounding m_extraArea up to 8-byte
        // alignment below, which can skip up to 7 bytes.
        PInstanceList* list = m_cluster.allocateInstanceList(count, descriptor, slots + 16);
        EXPECT_NE(list, nullptr);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Placement new builds each variant in its slot, so the list holds live objects before
            // the lookups are fixed.
            new (list->getSlot(i)) PEffectVariant();
        }
        // With withSlots false this helper never sets m_extraArea, which is how the refused "bare"
        // list is made.
        if (withSlots)
        {
            // getSlot(count) is the address one past the last object, where the reserved bytes
            // begin.
            const uintptr_t end = reinterpret_cast<uintptr_t>(list->getSlot(count));
            // Rounds up to a multiple of 8: an end address ending in 0x1003 becomes 0x1008.
            // FixInstancesAfterLoading puts the first variant's table exactly here.
            list->m_extraArea = reinterpret_cast<uint8_t*>((end + 7) & ~uintptr_t(7));
        }
        return list;
    }
    static PEffectVariant& Variant(PInstanceList* list, uint32_t index)
    {
        // Reads slot index as the variant that LoadedList constructed in it.
        return *reinterpret_cast<PEffectVariant*>(list->getSlot(index));
    }

    // Backs the lists from LoadedList and the material made in the relayout test.
    PCluster m_cluster;
};

TEST_F(EffectVariantTest, BuiltInPassTypesAreNumberedFromTheNewest)
{
    // Listed by the expected m_lookupIndex, so array position i is the index each built-in type
    // must have: NULL is 0 and Opaque is 7.
    const char* const order[] = {"NULL",
                                 "CaptureEmissiveSurfaces",
                                 "DeferredRender",
                                 "ZPrePass",
                                 "ShadowTransparent",
                                 "Shadow",
                                 "Transparent",
                                 "Opaque"};
    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(Type(order[i])->m_lookupIndex, i) << order[i];
        // Built-in types come from registration, not from on-demand creation, so the flag is 0.
        EXPECT_EQ(Type(order[i])->m_createdOnDemand, 0u);
    }
    // The lookup size equals the number of numbered types. It fixes the per-variant extra size
    // checked below: 8 * sizeof(void*), which is 64 bytes on a 64-bit build.
    EXPECT_EQ(PEffectVariant::GetLookupSize(), 8u);
    // Before any load the numbering may run again, with the same result.
    ASSERT_EQ(PEffectVariant::InitializeLookupTable(), PE_NO_ERROR);
    // Numbering a second time before any load gives Opaque the same index.
    EXPECT_EQ(Type("Opaque")->m_lookupIndex, 7);
    EXPECT_EQ(PEffectVariant::GetClassDescriptor()->m_extraInstanceSize, 8 * sizeof(void*));
}

TEST_F(EffectVariantTest, PassTypesAreFoundIgnoringCaseAndCreatedOnDemand)
{
    PNamedSemanticDescriptor* descriptor = PSceneRenderPassType::GetSemanticDescriptor();
    // find ignores case, so "opaque" returns the built-in Opaque object.
    EXPECT_EQ(descriptor->find("opaque"), Type("Opaque"));
    // FindObject matches exactly, so the lower-case name finds nothing.
    EXPECT_EQ(PSceneRenderPassType::FindObject("opaque"), nullptr);

    // Records the messages printed after it is made, so contains can search them.
    PlinthTest::PrintCapture capture;
    auto* bloom = static_cast<PSceneRenderPassType*>(descriptor->find("Bloom"));
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(bloom->m_createdOnDemand, 1u);
    // Index -1 means the type has no slot in any lookup table; such types are served by searching
    // the pass array, as the loaded-list test shows.
    EXPECT_EQ(bloom->m_lookupIndex, -1);
    // Another spelling of an on-demand name returns the same object, not a second type.
    EXPECT_EQ(descriptor->find("BLOOM"), bloom);
    EXPECT_TRUE(capture.contains(PRINT_WARNING, "allocating freelist on demand for 'Bloom'"));
    // The warning comes once per registry.
    capture.clear();
    // A second on-demand type prints no further warning, because the warning comes once per
    // registry.
    ASSERT_NE(descriptor->find("Glow"), nullptr);
    EXPECT_FALSE(capture.contains(PRINT_WARNING, "allocating freelist on demand"));

    // A name longer than its 63-character slot is refused.
    EXPECT_EQ(descriptor->find(std::string(64, 'p').c_str()), nullptr);
    // 63 characters fill the name slot exactly and are still accepted.
    EXPECT_NE(descriptor->find(std::string(63, 'p').c_str()), nullptr);
    // An exact duplicate stays out.
    PSceneRenderPassType duplicate("Opaque", 0);
    // Constructing a type whose name already exists leaves the registry as it was, so FixedObject
    // lookups still return the built-in.
    EXPECT_EQ(PSceneRenderPassType::FindObject("Opaque"), Type("Opaque"));
    EXPECT_NE(PSceneRenderPassType::FindObject("Opaque"), &duplicate);

    // Drops the types created on demand (Bloom, Glow, the 63-character name) and keeps the
    // built-in ones.
    PSceneRenderPassType::ReleaseDynamicObjects();
    EXPECT_EQ(PSceneRenderPassType::FindObject("Bloom"), nullptr);
    EXPECT_EQ(PSceneRenderPassType::FindObject("Opaque"), Type("Opaque"));
}

TEST_F(EffectVariantTest, DefaultsOfPassesShadersAndMaterials)
{
    const PSceneRenderPass pass;
    // A default pass points at the NULL type, whose index is 0, rather than at a null pointer.
    EXPECT_EQ(pass.m_passType, Type("NULL"));
    // The four counts sum to 0 only if every array of the default pass is empty.
    EXPECT_EQ(pass.m_shaders.getCount() + pass.m_entryPoints.getCount() +
                  pass.m_variantsFoldingTable.getCount() + pass.m_platforms.getCount(),
              0u);
    const PShader shader;
    EXPECT_EQ(shader.m_parameterBufferFrequenciesRequired, 15u);
    EXPECT_EQ(shader.findStreamDefinition(nullptr), nullptr);

    // Default objects: a variant of the default effect, a material of the
    // default variant and buffer.
    const auto* variant = static_cast<const PEffectVariant*>(
        PEffectVariant::GetClassDescriptor()->getDefaultObject());
    ASSERT_NE(variant, nullptr);
    // The default variant refers to the default effect, and the default material refers to the
    // default variant with no remap.
    EXPECT_EQ(variant->m_effect, PEffect::GetClassDescriptor()->getDefaultObject());
    const auto* material =
        static_cast<const PMaterial*>(PMaterial::GetClassDescriptor()->getDefaultObject());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->m_effectVariant, variant);
    EXPECT_EQ(material->m_remapFrom, nullptr);
}

TEST_F(EffectVariantTest, ALoadedListGetsItsLookupsInTheReservedSlots)
{
    // Two variants, each with lookup slots reserved after the objects.
    PInstanceList* list = LoadedList(2, true);
    AddPasses(Variant(list, 0), {"Opaque", "Shadow", "Opaque"});
    // LateComposite is created on demand with index -1, so it gets no entry in variant 1's table.
    AddPasses(Variant(list, 1), {"Transparent", "LateComposite"});
    // Builds each variant's table, with one pass pointer per numbered type, in the list's reserved
    // area.
    ASSERT_EQ(PEffectVariant::FixInstancesAfterLoading(list), PE_NO_ERROR);

    PEffectVariant& first = Variant(list, 0);
    // The table's storage belongs to the list's extra area, not to the array, hence borrowed.
    EXPECT_TRUE(first.m_sceneRenderPassLookup.isBorrowed());
    ASSERT_EQ(first.m_sceneRenderPassLookup.getCount(), 8u);
    // The first variant's table starts exactly at the rounded m_extraArea.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first.m_sceneRenderPassLookup.getElements()),
              list->m_extraArea);
    // Two passes of one type: the later answers.
    EXPECT_EQ(first.m_sceneRenderPassLookup[7], &first.m_sceneRenderPasses[2]);
    // Index 5 is Shadow, which is pass 1. Index 6 is Transparent, which variant 0 lacks, so its
    // slot stays null.
    EXPECT_EQ(first.m_sceneRenderPassLookup[5], &first.m_sceneRenderPasses[1]);
    EXPECT_EQ(first.m_sceneRenderPassLookup[6], nullptr);
    // The search answers with the first.
    EXPECT_EQ(first.findSceneRenderPass(Type("Opaque")), &first.m_sceneRenderPasses[0]);

    // A type created on demand is served by the search.
    PEffectVariant& second = Variant(list, 1);
    // The material has no remap set, so lookups go by the requested type.
    PMaterial material(&second, nullptr);
    // Returns the LateComposite type that AddPasses already created through find.
    PSceneRenderPassType* late = PSceneRenderPassType::FindOrCreateDynamic("LateComposite");
    // LateComposite has index -1, so the answer comes from searching m_sceneRenderPasses, which
    // finds pass 1.
    EXPECT_EQ(second.findSceneRenderPassForMaterial(material, late),
              &second.m_sceneRenderPasses[1]);
    // Transparent has index 6 and is answered through variant 1's table.
    EXPECT_EQ(second.findSceneRenderPassForMaterial(material, Type("Transparent")),
              &second.m_sceneRenderPasses[0]);
    // Opaque has a table slot, but variant 1 has no such pass, so the result is null.
    EXPECT_EQ(second.findSceneRenderPassForMaterial(material, Type("Opaque")), nullptr);

    // From now on the numbering is frozen.
    PlinthTest::PrintCapture capture;
    // Once a list has been fixed, renumbering is refused with PE_ALREADY_EXISTS and an error
    // message, and the existing indices stay as they were.
    EXPECT_EQ(PEffectVariant::InitializeLookupTable(), PE_ALREADY_EXISTS);
    EXPECT_EQ(Type("Opaque")->m_lookupIndex, 7);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "after instances have been loaded"));

    // Without the reserved slots the list is refused.
    PInstanceList* bare = LoadedList(1, false);
    // A list whose m_extraArea was never set is refused with PE_INSUFFICIENT_INFORMATION and the
    // "no overallocation" error.
    EXPECT_EQ(PEffectVariant::FixInstancesAfterLoading(bare), PE_INSUFFICIENT_INFORMATION);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "no overallocation has been performed"));
}

TEST_F(EffectVariantTest, FoldingEntriesMustNameTheirPassesShaders)
{
    PInstanceList* list = LoadedList(1, true);
    AddPasses(Variant(list, 0), {"Opaque"});
    PSceneRenderPass& pass = Variant(list, 0).m_sceneRenderPasses[0];
    // Two shaders, so the valid context variant indices are 0 and 1.
    pass.m_shaders.resize(2);
    PContextVariantFoldingTable entry;
    // An entry naming shader 1 in both index fields, which is within the two shaders and is
    // accepted by the fix.
    entry.m_contextVariantIndex = 1;
    entry.m_contextVariantFpIndex = 1;
    pass.m_variantsFoldingTable.add(entry);
    EXPECT_EQ(PEffectVariant::FixInstancesAfterLoading(list), PE_NO_ERROR);
    // getShader returns a shader only for an index from 0 to count - 1; with two shaders, 2 and -1
    // are out of range.
    EXPECT_EQ(pass.getShader(1), &pass.m_shaders[1]);
    EXPECT_EQ(pass.getShader(2), nullptr);
    EXPECT_EQ(pass.getShader(-1), nullptr);

    PlinthTest::PrintCapture capture;
    // Index 2 with two shaders is out of range. The list is fixed again and refused with
    // PE_CORRUPT_DATA, and the message gives the index and the count as "2 of 2".
    pass.m_variantsFoldingTable[0].m_contextVariantVpIndex = 2;
    EXPECT_EQ(PEffectVariant::FixInstancesAfterLoading(list), PE_CORRUPT_DATA);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "names context variant 2 of 2"));
}

TEST_F(EffectVariantTest, AMaterialRedirectsOnePassType)
{
    PEffectVariant variant;
    AddPasses(variant, {"Shadow", "Opaque"});
    // The remap makes a request for Shadow use the ShadowTransparent pass instead.
    PMaterial material(&variant, nullptr);
    material.m_remapFrom = Type("Shadow");
    material.m_remapTo = Type("ShadowTransparent");
    // This variant was never through FixInstancesAfterLoading, so the lookup searches the pass
    // array. There is no ShadowTransparent pass yet, and the remap does not fall back to the
    // Shadow pass, so the result is null.
    EXPECT_EQ(variant.findSceneRenderPassForMaterial(material, Type("Shadow")), nullptr);
    AddPasses(variant, {"ShadowTransparent"});
    // The added ShadowTransparent pass is pass 2, and the Shadow request now reaches it.
    EXPECT_EQ(variant.findSceneRenderPassForMaterial(material, Type("Shadow")),
              &variant.m_sceneRenderPasses[2]);
    // Types other than m_remapFrom are looked up as requested.
    EXPECT_EQ(variant.findSceneRenderPassForMaterial(material, Type("Opaque")),
              &variant.m_sceneRenderPasses[1]);
}

TEST_F(EffectVariantTest, MaterialsAreMadeOverZeroedBuffersAndParametersFoundByName)
{
    PEffectVariant variant;
    PShaderParameterDefinition tint;
    tint.m_name.set("Tint");
    // Tint starts right after the buffer's fixed header, so its 16 bytes are the buffer's first
    // value bytes.
    tint.m_bufferLoc.m_offset = uint16_t(kParameterBufferFixedSize);
    tint.m_bufferLoc.m_size = 16;
    variant.m_tweakableShaderParameterDefinitions.add(tint);
    PShaderParameterDefinition untweakable;
    untweakable.m_name.set("Tint");
    // The same name in the untweakable list checks which list findParameter searches first.
    variant.m_untweakableShaderParameterDefinitions.add(untweakable);
    untweakable.m_name.set("WorldViewProjection");
    variant.m_untweakableShaderParameterDefinitions.add(untweakable);
    // Header plus one 16-byte value.
    variant.m_tweakableParameterBufferSize = uint16_t(kParameterBufferFixedSize + 16);
    // A variant with no definitions, used for the zero-size buffer case.
    PEffectVariant empty;
    // The buffers refer to the variants' definitions: the cluster goes first.
    PCluster cluster;

    // Creates the material and its parameter buffer in the given cluster.
    PMaterial* material = variant.createMaterial(&cluster);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->m_effectVariant, &variant);
    EXPECT_EQ(material->m_remapFrom, nullptr);
    EXPECT_EQ(material->m_remapTo, nullptr);
    PParameterBuffer* buffer = material->m_parameterBuffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_parameterBufferSize, variant.m_tweakableParameterBufferSize);
    EXPECT_EQ(buffer->m_effectVariant, &variant);
    // Equal element pointers show the buffer uses the variant's definitions array rather than a
    // copy of it.
    EXPECT_EQ(buffer->m_tweakableShaderParameterDefinitions.getElements(),
              variant.m_tweakableShaderParameterDefinitions.getElements());
    // The values start after the fixed header, and a new buffer's 16 value bytes are all zero.
    const uint8_t* values = reinterpret_cast<const uint8_t*>(buffer) + kParameterBufferFixedSize;
    EXPECT_EQ(std::vector<uint8_t>(values, values + 16), std::vector<uint8_t>(16, 0));

    // The tweakable definition first; names compare exactly.
    EXPECT_EQ(variant.findParameter("Tint"), &variant.m_tweakableShaderParameterDefinitions[0]);
    EXPECT_EQ(variant.findParameter("WorldViewProjection"),
              &variant.m_untweakableShaderParameterDefinitions[1]);
    // Names compare with case, so "tint" finds nothing, and a null name gives null.
    EXPECT_EQ(variant.findParameter("tint"), nullptr);
    EXPECT_EQ(variant.findParameter(nullptr), nullptr);

    // A variant without tweakables gives a buffer of size 0.
    PMaterial* plain = empty.createMaterial(&cluster);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_parameterBuffer->m_parameterBufferSize, 0u);
    // Without a cluster no material is made.
    EXPECT_EQ(empty.createMaterial(nullptr), nullptr);
}

TEST_F(EffectVariantTest, EveryEffectClassIsRegisteredWithItsParent)
{
    // Each row gives a class name, its expected parent's printable name, and either 0 or the
    // NO_DEFAULT_CONSTRUCTOR flag.
    const struct
    {
        const char* name;
        const char* parent;
        uint32_t flags;
    } classes[] = {
        {"PEffect", "PBase", 0},
        {"PEffectVariant", "PBase", PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR},
        {"PMaterial", "PBase", PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR},
        {"PMaterialSwitch", "PBase", 0},
        {"PSceneRenderPass", "PBase", 0},
        {"PShaderPassInfo", "PBase", 0},
        {"PContextVariantFoldingTable", "PBase", 0},
        {"PShader", "PBase", 0},
        {"PNodeContext", "PBase", 0},
        {"PLight", "PBase", 0},
        {"PShadowCaster", "PBase", 0},
        {"PShadowSplit", "PBase", 0},
    };
    for (const auto& row : classes)
    {
        PType* type = PTypeRegistry::getInstance().find(row.name);
        ASSERT_NE(type, nullptr) << row.name;
        PClassDescriptor* descriptor = type->asClassDescriptor();
        ASSERT_NE(descriptor, nullptr) << row.name;
        ASSERT_NE(descriptor->m_parent, nullptr) << row.name;
        EXPECT_STREQ(descriptor->m_parent->getPrintableName(), row.parent) << row.name;
        EXPECT_FALSE(descriptor->isAbstract()) << row.name;
        // Masking leaves either 0 or the flag itself, so each row must hold one of those exact
        // values.
        EXPECT_EQ(descriptor->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR, row.flags)
            << row.name;
    }
    // These semantic types are only checked for being registered.
    for (const char* semantic :
         {"PSceneRenderPassType", "PContextSwitch", "PLightType", "PShadowCasterType"})
    {
        EXPECT_NE(PTypeRegistry::getInstance().find(semantic), nullptr) << semantic;
    }
}

// ---------------------------------------------------------------------------
// Lights

TEST_F(EffectVariantTest, LightsAndShadowCastersStartAsTheirDefaults)
{
    const PLight light;
    EXPECT_EQ(light.m_lightType, PLightType::find("PointLight"));
    EXPECT_EQ(light.m_intensity, 1.0f);
    EXPECT_EQ(light.m_color.getX(), 0.5f);
    EXPECT_EQ(light.m_color.getW(), 1.0f);
    uint32_t outer = 0;
    // Compares the float's raw bit pattern by copying it into an integer.
    std::memcpy(&outer, &light.m_outerRange, 4);
    EXPECT_EQ(outer, 0x7F7FFFFFu);
    EXPECT_EQ(light.m_outerConeAngle, 0.3926991f);

    const PShadowCaster caster;
    EXPECT_EQ(caster.m_shadowCasterType, PShadowCasterType::find("NoShadow"));
    EXPECT_EQ(caster.m_zbias, 1e-5f);
    // The shadow-map sampler has comparison enabled by default.
    EXPECT_NE(caster.m_shadowMapSampler.m_flags & SAMPLER_STATE_COMPARE, 0u);
    EXPECT_EQ(caster.m_shadowMapSampler.m_wrapS, 2u);
}

TEST_F(EffectVariantTest, ConeAnglesComeFromFalloffAndPenumbra)
{
    PLight light;
    // Each row gives falloff, penumbra, and the expected inner and outer angles. With falloff 1
    // the base is 0.5: a penumbra of 0.5 moves the outer angle out to 0.75, a penumbra of -0.5
    // moves the inner angle in to 0.25, and 0 leaves both at 0.5.
    const struct
    {
        float falloff, penumbra, inner, outer;
    } rows[] = {{1.0f, 0.5f, 0.5f, 0.75f}, {1.0f, -0.5f, 0.25f, 0.5f}, {1.0f, 0.0f, 0.5f, 0.5f}};
    for (const auto& row : rows)
    {
        light.setConeAnglesFromFalloffAndPenumbra(row.falloff, row.penumbra);
        EXPECT_EQ(light.m_innerConeAngle, row.inner);
        EXPECT_EQ(light.m_outerConeAngle, row.outer);
    }
    // The animation form, with falloff 1 and penumbra 0.5, gives the same outer angle as the first
    // row.
    light.setConeAnglesFromFalloffAndPenumbraFromAnimation(
        Vectormath::Scalar::Aos::Vector4(1.0f, 0.5f, 0.0f, 0.0f));
    EXPECT_EQ(light.m_outerConeAngle, 0.75f);
}

TEST_F(EffectVariantTest, LightKindsHaveFixedIndicesAndCompareNamesExactly)
{
    const char* const lights[] = {"PointLight", "DirectionalLight", "AmbientLight", "SpotLight"};
    for (uint32_t i = 0; i < 4; ++i)
    {
        ASSERT_NE(PLightType::getByIndex(i), nullptr);
        EXPECT_STREQ(PLightType::getByIndex(i)->getName(), lights[i]);
        // Each kind's mask is 1 shifted by its index: 1, 2, 4 and 8.
        EXPECT_EQ(PLightType::getByIndex(i)->m_mask, 1u << i);
    }
    // Indices past the four kinds give null, including 32, which is beyond a 32-bit mask.
    EXPECT_EQ(PLightType::getByIndex(4), nullptr);
    EXPECT_EQ(PLightType::getByIndex(32), nullptr);
    EXPECT_EQ(PLightType::find("pointlight"), nullptr);
    EXPECT_STREQ(PShadowCasterType::getByIndex(3)->getName(), "CombinedCascadedShadowMap");
    // A kind whose index is taken stays out.
    PLightType taken("AreaLight", 1);
    // Index 1 already belongs to DirectionalLight, so AreaLight gets mask 0 and is not registered.
    EXPECT_EQ(taken.m_mask, 0u);
    EXPECT_EQ(PLightType::find("AreaLight"), nullptr);

    // Spot and directional lights accept their shadow kinds; a spot light rejects cascades, and a
    // point light rejects the PCF shadow map.
    EXPECT_TRUE(PShadowCaster::isCompatible(PLightType::find("SpotLight"),
                                            PShadowCasterType::find("PCFShadowMap")));
    EXPECT_TRUE(PShadowCaster::isCompatible(PLightType::find("DirectionalLight"),
                                            PShadowCasterType::find("CombinedCascadedShadowMap")));
    EXPECT_FALSE(PShadowCaster::isCompatible(PLightType::find("SpotLight"),
                                             PShadowCasterType::find("CascadedShadowMap")));
    EXPECT_FALSE(PShadowCaster::isCompatible(PLightType::find("PointLight"),
                                             PShadowCasterType::find("PCFShadowMap")));
}

TEST_F(EffectVariantTest, SplitsKeepTheirValuesWhenTheArrayGrows)
{
    PShadowCaster caster;
    ASSERT_EQ(caster.m_splits.resize(1), PE_NO_ERROR);
    caster.m_splits[0].m_farPlane = 3.0f;
    // Keeps element 0's far plane of 3 and default-constructs the new elements, whose far plane is
    // 10.
    ASSERT_EQ(caster.m_splits.resizeWithPreserve(3), PE_NO_ERROR);
    EXPECT_EQ(caster.m_splits[0].m_farPlane, 3.0f);
    EXPECT_EQ(caster.m_splits[1].m_farPlane, 10.0f);
    EXPECT_EQ(caster.m_splits[2].m_farPlane, 10.0f);
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

// A variant as a file of 4-byte pointers leaves it: a float4 material value
// after the 16-byte buffer fields, a node matrix after the size word, a
// shader whose per-draw block holds one 12-byte stream binding, and a pass
// whose fragment table reads both values.
void FourBytePointerVariant(PEffectVariant& variant)
{
    // In the 4-byte-pointer layout the buffer's fixed fields take 16 bytes, so byte 16 is the
    // first material value.
    ASSERT_EQ(variant.m_tweakableShaderParameterDefinitions.resize(1), PE_NO_ERROR);
    PShaderParameterDefinition& colour = variant.m_tweakableShaderParameterDefinitions[0];
    colour.m_dataType = PTYPEID_FLOAT4;
    colour.m_bufferLoc.m_offset = 16;
    colour.m_bufferLoc.m_size = 16;
    ASSERT_EQ(variant.m_untweakableShaderParameterDefinitions.resize(1), PE_NO_ERROR);
    PShaderParameterDefinition& matrix = variant.m_untweakableShaderParameterDefinitions[0];
    matrix.m_dataType = PTYPEID_MATRIX4X4;
    matrix.m_bufferLoc.m_offset = 16;
    matrix.m_bufferLoc.m_size = 64;
    // 32 is 16 header bytes plus the float4; 80 is 16 plus the 64-byte matrix.
    variant.m_tweakableParameterBufferSize = 32;
    variant.m_untweakableParameterBufferSize = 80;
    ASSERT_EQ(variant.m_sceneRenderPasses.resize(1), PE_NO_ERROR);
    ASSERT_EQ(variant.m_sceneRenderPasses[0].m_shaders.resize(1), PE_NO_ERROR);
    PShader& shader = variant.m_sceneRenderPasses[0].m_shaders[0];
    ASSERT_EQ(shader.m_streamDefinitionsForPasses.resize(1), PE_NO_ERROR);
    // A 12-byte stream binding at offset 4; the shader's per-draw block size of 16 covers bytes 4
    // to 16.
    shader.m_streamDefinitionsForPasses[0].m_bufferLoc.m_offset = 4;
    shader.m_streamDefinitionsForPasses[0].m_bufferLoc.m_size = 12;
    shader.m_parameterBufferSize = 16;
    ASSERT_EQ(shader.m_passes.resize(1), PE_NO_ERROR);
    PShaderPass& pass = shader.m_passes[0];
    ASSERT_EQ(pass.m_streamLocations.resize(1), PE_NO_ERROR);
    // The pass reads the stream at the binding's offset, so relayout has to move the two together.
    pass.m_streamLocations[0].m_offset = 4;
    PShaderPassParameterLocationTypes& table = pass.m_fragmentParameterLocation;
    ASSERT_EQ(table.m_parameterLocations.resize(2), PE_NO_ERROR);
    // Entry 0 is the material run and reads the colour at 16; entry 1 is the node run and reads
    // the matrix at 16.
    table.m_parameterLocations[0] = PShaderParameterCaptureBufferLocationType(16, PTYPEID_FLOAT4);
    table.m_parameterLocations[1] =
        PShaderParameterCaptureBufferLocationType(16, PTYPEID_MATRIX4X4);
    // Each run is a start and a count per frequency, and each entry lies in exactly one run.
    table.m_parameterStart[PARAMETERS_MATERIAL] = 0;
    table.m_parameterCount[PARAMETERS_MATERIAL] = 1;
    table.m_parameterStart[PARAMETERS_NODE] = 1;
    table.m_parameterCount[PARAMETERS_NODE] = 1;
}

TEST_F(EffectVariantTest, AVariantOfFourBytePointersTakesThisProgramsLayoutAndItsTablesFollow)
{
    PInstanceList* list = LoadedList(1, true);
    PEffectVariant& variant = Variant(list, 0);
    ASSERT_NO_FATAL_FAILURE(FourBytePointerVariant(variant));
    // The layout is changed in two steps, MOVE and then COMMIT; the refused cases below fail at
    // MOVE.
    ASSERT_EQ(PEffectVariant::RelayoutObjects(list, PChildRelayoutStep::MOVE), PE_NO_ERROR);
    ASSERT_EQ(PEffectVariant::RelayoutObjects(list, PChildRelayoutStep::COMMIT), PE_NO_ERROR);

    // The material value lies past this program's buffer fields, aligned for
    // its type, and a buffer made for the variant holds it.
    const PShaderParameterDefinition& colour = variant.m_tweakableShaderParameterDefinitions[0];
    const uint32_t colourAt = colour.m_bufferLoc.m_offset;
    // The colour moves past this program's header and is 16-aligned, and the buffer size rounds
    // its end up to 16. For example, a 32-byte header puts it at 32 and makes the size (32 + 16 +
    // 15) / 16 * 16 = 48.
    EXPECT_GE(colourAt, kParameterBufferFixedSize);
    EXPECT_EQ(colourAt % 16, 0u);
    EXPECT_EQ(variant.m_tweakableParameterBufferSize, (colourAt + 16 + 15) / 16 * 16);
    // The node matrix keeps offset 16 and its block keeps size 80.
    EXPECT_EQ(variant.m_untweakableShaderParameterDefinitions[0].m_bufferLoc.m_offset, 16);
    EXPECT_EQ(variant.m_untweakableParameterBufferSize, 80);
    // The binding takes this program's record at its alignment.
    const PShader& shader = variant.m_sceneRenderPasses[0].m_shaders[0];
    const PShaderParameterCaptureBufferLocationSize& binding =
        shader.m_streamDefinitionsForPasses[0].m_bufferLoc;
    // The binding moves to this program's record alignment and takes its size, and the block
    // rounds its end up to 16. For example, alignment 8 and size 24 end at 32, giving 32.
    EXPECT_EQ(binding.m_offset, alignof(PShaderParameterCaptureBufferStream));
    EXPECT_EQ(binding.getByteSize(), sizeof(PShaderParameterCaptureBufferStream));
    EXPECT_EQ(shader.m_parameterBufferSize,
              (binding.m_offset + sizeof(PShaderParameterCaptureBufferStream) + 15) / 16 * 16);
    const PShaderPass& pass = shader.m_passes[0];
    // The pass tables follow the new layout: the stream location equals the binding offset, the
    // material entry follows the colour, and the node entry stays at 16.
    EXPECT_EQ(pass.m_streamLocations[0].m_offset, binding.m_offset);
    EXPECT_EQ(pass.m_fragmentParameterLocation.m_parameterLocations[0].m_offset, colourAt);
    EXPECT_EQ(pass.m_fragmentParameterLocation.m_parameterLocations[1].m_offset, 16);

    // A material made after the relayout gets a buffer of the new size.
    PMaterial* material = variant.createMaterial(&m_cluster);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->m_parameterBuffer->m_parameterBufferSize,
              variant.m_tweakableParameterBufferSize);
}

TEST_F(EffectVariantTest, AVariantOfFourBytePointersWhoseTablesNameNoValueIsRefused)
{
    struct Case
    {
        // Each case has a label, a change applied to a valid variant, and the expected text of the
        // error.
        const char* fault;
        void (*damage)(PEffectVariant& variant);
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"a material entry between values",
         [](PEffectVariant& v) { v.m_sceneRenderPasses[0].m_shaders[0].m_passes[0].m_fragmentParameterLocation.m_parameterLocations[0].m_offset = 20; },
         "reads a parameter at byte 20"},
        {"a stream location between bindings",
         [](PEffectVariant& v) { v.m_sceneRenderPasses[0].m_shaders[0].m_passes[0].m_streamLocations[0].m_offset = 6; },
         "reads a vertex stream at byte 6"},
        {"an entry in two runs",
         [](PEffectVariant& v) { v.m_sceneRenderPasses[0].m_shaders[0].m_passes[0].m_fragmentParameterLocation.m_parameterCount[PARAMETERS_MATERIAL] = 2; },
         "lies in two runs"},
        {"a pass shared by two shaders",
         [](PEffectVariant& v)
         {
             // Adds a second shader while keeping the first one's data.
             PArray<PShader>& shaders = v.m_sceneRenderPasses[0].m_shaders;
             ASSERT_EQ(shaders.resizeWithPreserve(2), PE_NO_ERROR);
             // The count 1 is ORed with the not-owned flag, so the second shader borrows the first
             // shader's single pass and one pass belongs to two shaders.
             shaders[1].m_passes.setStorage(shaders[0].m_passes.getElements(), 1 | kArrayNotOwned);
         },
         "shared by two shaders"},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // Names the case in any failure output; each case starts from a fresh list, so changes
        // never add up.
        SCOPED_TRACE(c.fault);
        PInstanceList* list = LoadedList(1, true);
        ASSERT_NO_FATAL_FAILURE(FourBytePointerVariant(Variant(list, 0)));
        c.damage(Variant(list, 0));
        PlinthTest::PrintCapture capture;
        // The refusal comes from the MOVE step, with PE_CORRUPT_DATA.
        EXPECT_EQ(PEffectVariant::RelayoutObjects(list, PChildRelayoutStep::MOVE), PE_CORRUPT_DATA);
        // On failure, prints every captured message.
        EXPECT_TRUE(capture.contains(PRINT_ERROR, c.message)) << capture.all();
    }
}

// Runs outside the fixture, so it starts and stops the engine itself, twice.
TEST(RenderingModuleTest, StartingAndStoppingTwiceLeavesNoValueMadeOnDemand)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
        // Each start numbers the types the same way, with Opaque at 7.
        EXPECT_EQ(PSceneRenderPassType::Find("Opaque")->m_lookupIndex, 7);
        // The built-in switches take 7 words, and the on-demand CUSTOM_SWITCH adds one more.
        EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 7u);
        PlinthTest::PrintCapture capture;
        ASSERT_NE(PSceneRenderPassType::GetSemanticDescriptor()->find("Custom"), nullptr);
        ASSERT_NE(PContextSwitch::GetSemanticDescriptor()->find("CUSTOM_SWITCH"), nullptr);
        EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 8u);
        // Shut-down drops both on-demand values and returns the word count to 7, so the second
        // round starts from the same state.
        ASSERT_EQ(TerminateEngine(), PE_NO_ERROR);
        EXPECT_EQ(PSceneRenderPassType::FindObject("Custom"), nullptr);
        EXPECT_EQ(PContextSwitch::FindObject("CUSTOM_SWITCH"), nullptr);
        EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 7u);
        // Walks every remaining pass type to check that none was created on demand.
        for (PSceneRenderPassType* type = PSceneRenderPassType::GetFirstObject(); type != nullptr;
             type = PSceneRenderPassType::GetNextObject(type))
        {
            EXPECT_EQ(type->m_createdOnDemand, 0u) << type->getName();
        }
    }
}

}  // namespace
