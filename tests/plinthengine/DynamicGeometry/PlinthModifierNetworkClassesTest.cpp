// The reflected surface of the dynamic-geometry classes: their members in
// declaration order, construction defaults, deep copies that share the info
// packet, and the range checks of the two look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DynamicGeometry/PlinthModifier.h"
#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "DynamicGeometry/PlinthModifierNetworkDynamicMesh.h"
#include "DynamicGeometry/PlinthModifierNetworkInstance.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;

namespace
{

// Walks the descriptor's data-member list from first() up to end(), so the names come back in the
// list's own order; a class with no members gives an empty vector.
std::vector<std::string> MemberNames(const PClassDescriptor* descriptor)
{
    std::vector<std::string> names;
    for (auto* e = descriptor->m_dataMembers.first(); e != descriptor->m_dataMembers.end();
         e = e->next())
    {
        names.emplace_back(e->get()->m_name);
    }
    return names;
}

class ModifierNetworkClassesTest : public testing::Test
{
protected:
    // Runs once for the whole suite: the object model, the descriptors and the type registry are
    // set up before the dynamic-geometry module is created and initialized. Every test then shares
    // those registered classes. TearDownTestSuite terminates the module before deleting it.
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        s_module = new PUtilityDynamicGeometry();
        s_module->initialize();
    }
    static void TearDownTestSuite()
    {
        s_module->terminate();
        delete s_module;
    }

    // Null outside the suite's lifetime; it is set in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline PUtilityDynamicGeometry* s_module = nullptr;
};

TEST_F(ModifierNetworkClassesTest, ClassesDeclareTheirMembersInOrder)
{
    using Names = std::vector<std::string>;
    // Each list gives the exact order the reflected members must keep, so adding, renaming or
    // moving a member in one of these classes changes its list here.
    EXPECT_EQ(MemberNames(PModifierNetwork::GetClassDescriptor()),
              (Names{"m_modifiers", "m_totalInputCount", "m_inputs", "m_outputs",
                     "m_totalOutputElementSize", "m_streamingStrategy", "m_infoPacket",
                     "m_totalPersistentStateSize", "m_totalStateBlockSize", "m_isCompiled",
                     "m_inputElementCountSources"}));
    EXPECT_EQ(MemberNames(PModifierNetworkBuffer::GetClassDescriptor()),
              (Names{"m_type", "m_modifier", "m_stream", "m_elementSize", "m_info"}));
    EXPECT_EQ(MemberNames(PModifierNetworkInstance::GetClassDescriptor()),
              (Names{"m_modifierNetwork", "m_modifierUserData", "m_persistentState"}));
    EXPECT_EQ(MemberNames(PModifierNetworkInstanceInput::GetClassDescriptor()),
              (Names{"m_elementSize", "m_renderStream"}));
    EXPECT_EQ(MemberNames(PModifierNetworkDynamicMesh::GetClassDescriptor()),
              (Names{"m_modifierNetworkInputs", "m_modifierNetworkInputRenderStreams",
                     "m_modifierNetworkOutputs", "m_segmentInputs"}));
    EXPECT_EQ(MemberNames(PMorphModifierWeightsUserDataObject::GetClassDescriptor()),
              (Names{"m_weights"}));
    // The instance input's descriptor must point at PRenderStreamInput's descriptor as its parent.
    EXPECT_EQ(PModifierNetworkInstanceInput::GetClassDescriptor()->m_parent,
              PRenderStreamInput::GetClassDescriptor());
    EXPECT_NE(
        PModifierNetworkInfoPacket::GetClassDescriptor()->m_descriptorFlags & PCLASS_FLAG_HEADER,
        0u);
}

TEST_F(ModifierNetworkClassesTest, CopiesAreDeepButShareTheInfoPacket)
{
    // The packet lives on the stack, and the network stores only its address.
    PModifierNetworkInfoPacket packet;
    PModifierNetwork source;
    source.m_infoPacket = &packet;
    source.m_modifiers.resize(1);
    PRenderStreamInput borrowed[2];
    // Storage of two borrowed entries: the count is combined with kArrayNotOwned, so the
    // modifier's array does not own the local buffer.
    source.m_modifiers[0].m_inputs.setStorage(borrowed, 2 | kArrayNotOwned);
    source.m_inputs.resize(2);
    // Marks the second input so the copy's values can be told apart from defaults.
    source.m_inputs[1].m_info = 9;

    PModifierNetwork copy;
    // Checks copy assignment, not copy construction.
    copy = source;
    // The packet pointer is shared between source and copy, while the input array gets new
    // storage.
    EXPECT_EQ(copy.m_infoPacket, &packet);
    EXPECT_NE(copy.m_inputs.getElements(), source.m_inputs.getElements());
    EXPECT_EQ(copy.m_inputs[1].m_info, 9u);
    // The borrowed inputs of a modifier become the copy's own.
    EXPECT_FALSE(copy.m_modifiers[0].m_inputs.isBorrowed());
    EXPECT_NE(copy.m_modifiers[0].m_inputs.getElements(), borrowed);
    // The copy's own second entry still reads the m_source value of -1.
    EXPECT_EQ(copy.m_modifiers[0].m_inputs[1].m_source, -1);
}

TEST_F(ModifierNetworkClassesTest, LookUpsReportIdsOutOfRange)
{
    PModifierNetwork network;
    network.m_inputs.resize(2);
    // With two inputs, ID 1 is the last valid one and gives the entry's own address. ID 2 equals
    // the count, so it is out of range.
    EXPECT_EQ(network.getInputStreamDetails(1), &network.m_inputs[1]);
    {
        // Scoped so this look-up's error is checked apart from the instance's checks below.
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(network.getInputStreamDetails(2), nullptr);
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "Input stream ID was out of range"));
    }
    PModifierNetworkInstance instance;
    // Grown entries are null, not stray addresses.
    ASSERT_EQ(instance.m_modifierUserData.resizeWithPreserve(2), PE_NO_ERROR);
    EXPECT_EQ(instance.getModifierUserData(1), nullptr);
    // After clear() the count is zero, so even ID 0 is out of range.
    instance.m_modifierUserData.clear();
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(instance.getModifierUserData(0), nullptr);
    // An ID with the top bit set must also be refused and give null.
    EXPECT_EQ(instance.getModifierUserData(0x80000000u), nullptr);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Modifier ID was out of range"));
}

TEST_F(ModifierNetworkClassesTest, AnInstanceBuiltInPlaceStandsOverTheDefaultMesh)
{
    // Raw storage, sized for the class and 16-byte aligned, that the descriptor constructs into in
    // place.
    alignas(16) uint8_t block[sizeof(PRendering::PModifierNetworkDynamicMeshInstance)];
    PClassDescriptor* descriptor =
        PRendering::PModifierNetworkDynamicMeshInstance::GetClassDescriptor();
    ASSERT_TRUE(descriptor->construct(block));
    auto* instance = reinterpret_cast<PRendering::PModifierNetworkDynamicMeshInstance*>(block);
    // A freshly built instance points at the dynamic mesh class's default object rather than at
    // null.
    EXPECT_EQ(instance->m_dynamicMesh,
              PModifierNetworkDynamicMesh::GetClassDescriptor()->getDefaultObject());
    EXPECT_EQ(instance->m_modifierNetworkInstances.getCount(), 0u);
    // The object lives in a byte array, so it is destroyed by an explicit destructor call and
    // never deleted.
    instance->~PModifierNetworkDynamicMeshInstance();
}

// A plain dynamic mesh instance, as a file or a script builds one in place,
// stands over the same default mesh.
TEST_F(ModifierNetworkClassesTest, APlainDynamicInstanceBuiltInPlaceStandsOverTheDefaultMesh)
{
    alignas(16) uint8_t block[sizeof(PRendering::PDynamicMeshInstance)];
    ASSERT_TRUE(PRendering::PDynamicMeshInstance::GetClassDescriptor()->construct(block));
    auto* instance = reinterpret_cast<PRendering::PDynamicMeshInstance*>(block);
    // Casting to const void* lets the typed mesh pointer be compared with the default object's
    // address.
    EXPECT_EQ(static_cast<const void*>(instance->m_dynamicMesh),
              PModifierNetworkDynamicMesh::GetClassDescriptor()->getDefaultObject());
    EXPECT_NE(instance->m_dynamicMesh, nullptr);
    // Over the default mesh, the preprocess data size asked for with a null argument is zero.
    EXPECT_EQ(instance->getPreprocessDataSize(nullptr), 0u);
    instance->~PDynamicMeshInstance();
}

}  // namespace
