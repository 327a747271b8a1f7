// The dynamic-geometry module: the fourteen built-in modifiers registered by
// its initialise in their order and found by exact name, refused a second
// time, and gone again after terminate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DynamicGeometry/PlinthModifier.h"
#include "DynamicGeometry/PlinthModifierKernels.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;

namespace
{

std::vector<std::string> RegisteredNames()
{
    PArray<void*> modifiers;
    // The listing returns modifiers in the registry's order, which the tests below check.
    EXPECT_EQ(PModifier::GetSemanticDescriptor()->listObjects(modifiers), PE_NO_ERROR);
    std::vector<std::string> names;
    for (void* modifier : modifiers)
    {
        names.emplace_back(static_cast<PModifier*>(modifier)->getName());
    }
    return names;
}

class ModifierRegistryTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
    }

    // Terminating after each test leaves the registry empty for the next one.
    void TearDown() override { m_module.terminate(); }

    PUtilityDynamicGeometry m_module;
};

TEST_F(ModifierRegistryTest, InitialiseRegistersTheFourteenNewestFirst)
{
    ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
    EXPECT_EQ(
        RegisteredNames(),
        (std::vector<std::string>{"SkinVertexLocal", "SkinVertex", "SkinLocalTangent", "SkinLocal",
                                  "Skin", "Morph44", "Morph34", "Morph24", "Morph43", "Morph33",
                                  "Morph23", "Morph42", "Morph32", "Morph22"}));
    // Exact names only.
    PModifier* skin = PModifier::FindObject("Skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->m_kernelFunction, &skinVerticesAndNormals);
    EXPECT_EQ(skin->m_setupFunction, &setupSkinMatrices);
    EXPECT_EQ(skin->m_inputs.getCount(), 4u);
    // The inputs array is borrowed, not owned by the modifier.
    EXPECT_TRUE(skin->m_inputs.isBorrowed());
    EXPECT_EQ(PModifier::FindObject("skin"), nullptr);
    void* found = nullptr;
    // Lookup through the semantic descriptor's resolve callback is just as exact as FindObject.
    EXPECT_EQ(PModifier::GetSemanticDescriptor()->m_resolveNameCallback(&found, "skin", 0, nullptr),
              PE_NOT_FOUND);
    PModifier* morph = PModifier::FindObject("Morph34");
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->m_inputs.getCount(), 3u);
    EXPECT_EQ(morph->m_outputs.getCount(), 1u);
    EXPECT_EQ(morph->m_inputs[0].m_dataType, 3u);
    EXPECT_EQ(morph->m_kernelFunction, &morphKernel34);

    // A name differing only in letter case is another name.
    PModifierStreamFormat none[1] = {};
    // Registering "skin" succeeds even though "Skin" is present.
    PModifier lower("skin", &setupSkinMatrices, &skinVertices, 0, 0, none, none);
    EXPECT_EQ(PModifier::RegisterObject(&lower), PE_NO_ERROR);
}

TEST_F(ModifierRegistryTest, ASecondInitialiseStopsAtTheFirstDuplicate)
{
    ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    // Morph22, registered first, is the first duplicate, so initialise stops there and adds
    // nothing.
    EXPECT_EQ(m_module.initialize(), PE_ALREADY_EXISTS);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Duplicate object defined (Morph22)"));
    // The registry still holds just the one set of built-ins.
    EXPECT_EQ(RegisteredNames().size(), kBuiltInModifierCount);
}

TEST_F(ModifierRegistryTest, TerminateEmptiesTheRegistryAndMayRunTwice)
{
    // Terminate succeeds even with nothing registered.
    EXPECT_EQ(m_module.terminate(), PE_NO_ERROR);
    ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
    EXPECT_EQ(m_module.terminate(), PE_NO_ERROR);
    EXPECT_TRUE(RegisteredNames().empty());
    EXPECT_EQ(m_module.terminate(), PE_NO_ERROR);
    EXPECT_EQ(PModifier::FindObject("Skin"), nullptr);
}

}  // namespace
