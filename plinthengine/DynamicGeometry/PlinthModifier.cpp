/*
 * Builds the fixed set of built-in geometry modifiers, five skinning and nine morph, each with
 * input and output stream formats stored beside it, and the module utility that publishes them.
 * GetBuiltInModifiers creates the modifiers as function-local statics on its first call and
 * returns a table of pointers to them. initialize declares the module's classes and registers
 * every modifier; terminate unregisters them. RegisterDynamicGeometryModule calls the descriptor
 * getters and GetBuiltInModifiers early, so the statics are built in a fixed order. The
 * constructor, destructor, initialize and terminate assert that they run on the main thread.
 */
#include "DynamicGeometry/PlinthModifier.h"

#include "DynamicGeometry/PlinthModifierKernels.h"
#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "DynamicGeometry/PlinthModifierNetworkDynamicMesh.h"
#include "DynamicGeometry/PlinthModifierNetworkInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthThreadRules.h"

namespace Plinth::PDynamicGeometry
{

namespace
{

using PGeometry::PRenderDataType;
using PGeometry::PRenderDataTypeId;

PModifierStreamFormat Format(PRenderDataTypeId id, uint32_t dataType)
{
    // The third field is always 0 for the built-in formats.
    return {PRenderDataType::GetBuiltIn(id), dataType, 0};
}

// A modifier with its format storage beside it.
struct PModifierWithFormats
{
    // Fill writes each array and returns its length, which becomes the input or output count. The
    // arrays are declared before m_modifier, so they exist when it is constructed. The modifier
    // keeps pointers into them without owning them.
    PModifierWithFormats(const char* name, PModifierSetupFunction setup,
                         PModifierKernelFunction kernel,
                         std::initializer_list<PModifierStreamFormat> in,
                         std::initializer_list<PModifierStreamFormat> out)
        : m_modifier(name, setup, kernel, Fill(m_inputs, in), Fill(m_outputs, out), m_inputs,
                     m_outputs)
    {
    }

    // A list longer than N would overrun storage. The largest built-in lists, SkinLocalTangent's 5
    // inputs and 3 outputs, set the array sizes.
    template <size_t N>
    static uint32_t Fill(PModifierStreamFormat (&storage)[N],
                         std::initializer_list<PModifierStreamFormat> formats)
    {
        uint32_t count = 0;
        for (const PModifierStreamFormat& format : formats)
        {
            storage[count++] = format;
        }
        return count;
    }

    PModifierStreamFormat m_inputs[5];
    PModifierStreamFormat m_outputs[3];
    PModifier m_modifier;
};

// A morph modifier: N inputs (all four formats filled) and one output of C
// floats each.
struct PMorphModifier
{
    // The inputs are the first inputCount entries of m_formats, and the single output is
    // m_formats[4].
    PMorphModifier(const char* name, uint32_t inputCount, uint32_t floats,
                   PModifierKernelFunction kernel)
        : m_modifier(name, &setupMorphWeights, kernel, inputCount, 1,
                     FillFormats(m_formats, floats), m_formats + 4)
    {
    }

    static PModifierStreamFormat* FillFormats(PModifierStreamFormat (&formats)[5], uint32_t floats)
    {
        for (PModifierStreamFormat& format : formats)
        {
            // All five entries are filled whatever the input count. The type code is floats - 1,
            // so 3 floats give 2 and 4 floats give 3, matching kFloat3 and kFloat4 in the skin
            // table. No render data type is attached.
            format = {nullptr, floats - 1, 0};
        }
        return formats;
    }

    PModifierStreamFormat m_formats[5];
    PModifier m_modifier;
};

}  // namespace

// The middle of the three trailing values is not stored. kArrayNotOwned in the counts marks both
// arrays as borrowed from the caller's storage.
PModifier::PModifier(const char* name, PModifierSetupFunction setup, PModifierKernelFunction kernel,
                     uint32_t inputCount, uint32_t outputCount, PModifierStreamFormat* inputs,
                     PModifierStreamFormat* outputs, uint32_t first, uint32_t, uint32_t third)
    : PNamedSemantic<PModifier>(name),
      m_setupFunction(setup),
      m_kernelFunction(kernel),
      m_carried{first, third}
{
    PLINTH_ASSERT_MAIN_THREAD();
    m_inputs.setStorage(inputs, inputCount | kArrayNotOwned);
    m_outputs.setStorage(outputs, outputCount | kArrayNotOwned);
}

PModifier::~PModifier()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // Each modifier unregisters itself on destruction, so built-in modifiers leave the registry
    // when their statics are destroyed at exit.
    UnregisterObject(this);
    m_outputs.clear();
    m_inputs.clear();
}

PNamedSemanticDescriptor* PModifier::GetSemanticDescriptor()
{
    return PNamedSemanticDescriptorForType<PModifier>::getInstance();
}

PModifier* const* GetBuiltInModifiers()
{
    using Id = PRenderDataTypeId;
    // Type codes of three- and four-float elements, as produced by floats - 1 in PMorphModifier.
    constexpr uint32_t kFloat3 = 2;
    constexpr uint32_t kFloat4 = 3;
    // The skinning modifiers first, then the morphs: the order of exit is the
    // reverse, each unregistering itself.
    static PModifierWithFormats s_skin(
        "Skin", &setupSkinMatrices, &skinVerticesAndNormals,
        {Format(Id::SkinnableVertex, kFloat3), Format(Id::SkinnableNormal, kFloat3),
         Format(Id::SkinWeights, kFloat4), Format(Id::SkinIndices, kModifierTypeFourBytes)},
        {Format(Id::WorldVertex, kFloat3), Format(Id::WorldNormal, kFloat3)});
    static PModifierWithFormats s_skinLocal(
        "SkinLocal", &setupSkinMatricesLocal, &skinVerticesAndNormals,
        {Format(Id::SkinnableVertex, kFloat3), Format(Id::SkinnableNormal, kFloat3),
         Format(Id::SkinWeights, kFloat4), Format(Id::SkinIndices, kModifierTypeFourBytes)},
        {Format(Id::Vertex, kFloat3), Format(Id::Normal, kFloat3)});
    static PModifierWithFormats s_skinLocalTangent(
        "SkinLocalTangent", &setupSkinMatricesLocal, &skinVerticesNormalsAndTangents,
        {Format(Id::SkinnableVertex, kFloat3), Format(Id::SkinnableNormal, kFloat3),
         Format(Id::SkinnableTangent, kFloat3), Format(Id::SkinWeights, kFloat4),
         Format(Id::SkinIndices, kModifierTypeFourBytes)},
        {Format(Id::Vertex, kFloat3), Format(Id::Normal, kFloat3), Format(Id::Tangent, kFloat3)});
    static PModifierWithFormats s_skinVertex(
        "SkinVertex", &setupSkinMatrices, &skinVertices,
        {Format(Id::SkinnableVertex, kFloat3), Format(Id::SkinWeights, kFloat4),
         Format(Id::SkinIndices, kModifierTypeFourBytes)},
        {Format(Id::WorldVertex, kFloat3)});
    static PModifierWithFormats s_skinVertexLocal(
        "SkinVertexLocal", &setupSkinMatricesLocal, &skinVertices,
        {Format(Id::SkinnableVertex, kFloat3), Format(Id::SkinWeights, kFloat4),
         Format(Id::SkinIndices, kModifierTypeFourBytes)},
        {Format(Id::Vertex, kFloat3)});

    // The first digit of each name is its input count and the second its float count. For example,
    // Morph32 has 3 inputs of 2 floats, with type code 1.
    static PMorphModifier s_morph22("Morph22", 2, 2, &morphKernel22);
    static PMorphModifier s_morph32("Morph32", 3, 2, &morphKernel32);
    static PMorphModifier s_morph42("Morph42", 4, 2, &morphKernel42);
    static PMorphModifier s_morph23("Morph23", 2, 3, &morphKernel23);
    static PMorphModifier s_morph33("Morph33", 3, 3, &morphKernel33);
    static PMorphModifier s_morph43("Morph43", 4, 3, &morphKernel43);
    static PMorphModifier s_morph24("Morph24", 2, 4, &morphKernel24);
    static PMorphModifier s_morph34("Morph34", 3, 4, &morphKernel34);
    static PMorphModifier s_morph44("Morph44", 4, 4, &morphKernel44);

    // The table lists the morphs first, unlike the construction order, and this order fixes each
    // modifier's index.
    static PModifier* const s_modifiers[kBuiltInModifierCount] = {
        &s_morph22.m_modifier,    &s_morph32.m_modifier,         &s_morph42.m_modifier,
        &s_morph23.m_modifier,    &s_morph33.m_modifier,         &s_morph43.m_modifier,
        &s_morph24.m_modifier,    &s_morph34.m_modifier,         &s_morph44.m_modifier,
        &s_skin.m_modifier,       &s_skinLocal.m_modifier,       &s_skinLocalTangent.m_modifier,
        &s_skinVertex.m_modifier, &s_skinVertexLocal.m_modifier,
    };
    return s_modifiers;
}

PUtilityDynamicGeometry::PUtilityDynamicGeometry() : PUtility("DynamicGeometry") {}

// The type is registered before the classes are declared and the modifiers are registered. A
// failed registration returns at once, leaving any earlier modifiers registered.
PResult PUtilityDynamicGeometry::initialize()
{
    PLINTH_ASSERT_MAIN_THREAD();
    PTypeRegistry::getInstance().registerType(PModifier::GetSemanticDescriptor());
    PMorphModifierWeightsUserDataObject::GetClassDescriptor()->declare();
    DeclareModifierNetworkClasses();
    using ClassGetter = PClassDescriptor* (*)();
    static constexpr ClassGetter kClasses[] = {
        &PModifierNetworkInstanceInput::GetClassDescriptor,
        &PModifierNetworkInstancePacketInput::GetClassDescriptor,
        &PModifierNetworkInstance::GetClassDescriptor,
        &PModifierNetworkDynamicMeshSegment::GetClassDescriptor,
        &PModifierNetworkDynamicMesh::GetClassDescriptor,
        // Declared by the rendering module in the original order; here, with
        // the rest of the module, so that rendering needs nothing of it.
        &PRendering::PModifierNetworkDynamicMeshInstance::GetClassDescriptor,
    };
    for (ClassGetter getClass : kClasses)
    {
        getClass()->declare();
    }
    PModifier* const* modifiers = GetBuiltInModifiers();
    for (uint32_t i = 0; i < kBuiltInModifierCount; ++i)
    {
        const PResult result = PModifier::RegisterObject(modifiers[i]);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

// Unregisters all built-in modifiers in table order.
PResult PUtilityDynamicGeometry::terminate()
{
    PLINTH_ASSERT_MAIN_THREAD();
    PModifier* const* modifiers = GetBuiltInModifiers();
    for (uint32_t i = 0; i < kBuiltInModifierCount; ++i)
    {
        PModifier::UnregisterObject(modifiers[i]);
    }
    return PE_NO_ERROR;
}

PUtilityDynamicGeometry& RegisterDynamicGeometryModule()
{
    // Built once on the first call; later calls return the same module.
    static PUtilityDynamicGeometry s_module;
    // The descriptors and modifiers in the order that fixes the class
    // indices; each is a function-local static that later calls find built.
    // (A descriptor's parent is built before it.)
    PModifierNetworkDynamicMeshSegment::GetClassDescriptor();
    PModifierNetworkDynamicMesh::GetClassDescriptor();
    PModifierNetworkInstanceInput::GetClassDescriptor();
    PModifierNetworkInstancePacketInput::GetClassDescriptor();
    PModifierNetworkInstance::GetClassDescriptor();
    PMorphModifierWeightsUserDataObject::GetClassDescriptor();
    GetBuiltInModifiers();
    using ClassGetter = PClassDescriptor* (*)();
    static constexpr ClassGetter kNetworkClasses[] = {
        &PRenderStreamInput::GetClassDescriptor,
        &PRenderStream::GetClassDescriptor,
        &PModifierNetworkBuffer::GetClassDescriptor,
        &PModifierAndInputs::GetClassDescriptor,
        &PModifierNetworkInfoPacket_ModifierCode::GetClassDescriptor,
        &PModifierNetworkInfoPacket_ModifierInstance::GetClassDescriptor,
        &PModifierNetworkInfoPacket_Buffer::GetClassDescriptor,
        &PModifierNetworkInfoPacket::GetClassDescriptor,
        &PModifierNetwork::GetClassDescriptor,
    };
    // Each getter is called only so that its function-local descriptor is built at this point in
    // the order.
    for (ClassGetter getClass : kNetworkClasses)
    {
        getClass();
    }
    return s_module;
}

}  // namespace Plinth::PDynamicGeometry
