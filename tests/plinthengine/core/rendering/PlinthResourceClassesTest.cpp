// The reflected texture, sampler-state and buffer classes: their place in the
// type registry and the class tree, the default objects their descriptors
// build, the format member stored by name and the setters as script methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthNamedSemantic.h"
#include "Scripting/PlinthCaller.h"
#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthResourceAccess.h"
#include "rendering/PlinthResourceClasses.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthStructuredBuffer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "support/PrintCapture.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;

// Runs the registration chain once per process: the static's initializer lambda runs only on the
// first call, so every later SetUp returns at once and the registry is never filled twice.
// Resource classes are declared after the object-model classes and the descriptor base are set up,
// and the global namespace initializes classes last, after every declaration.
void BringUpResourceClasses()
{
    static const bool s_done = []
    {
        PlinthTest::PrintCapture capture;
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        DeclareResourceClasses();
        DeclareResourceClassesGL();
        PNamespace::GetGlobalNamespace()->initializeClasses();
        return true;
    }();
    (void)s_done;
}

class ResourceClassesTest : public testing::Test
{
protected:
    void SetUp() override { BringUpResourceClasses(); }
};

// Each name must resolve to a class descriptor whose parent has the listed name, so the base, GL
// and final levels chain as the table shows, and none is abstract, the base levels included. The
// texture-format type and the two sampler enum types are looked up too, the enums under their
// fully qualified nested names.
TEST_F(ResourceClassesTest, EveryClassIsRegisteredUnderItsParent)
{
    struct Row
    {
        const char* name;
        const char* parent;
    };
    // clang-format off
    const Row rows[] = {
        {"PTextureCommonBase", "PBase"},
        {"PTexture2DBase", "PTextureCommonBase"},    {"PTexture2DGL", "PTexture2DBase"},
        {"PTexture2D", "PTexture2DGL"},              {"PTextureBufferGL", "PBase"},
        {"PTexture3DBase", "PTextureCommonBase"},    {"PTexture3DGL", "PTexture3DBase"},
        {"PTexture3D", "PTexture3DGL"},
        {"PTextureCubeMapBase", "PTextureCommonBase"}, {"PTextureCubeMapGL", "PTextureCubeMapBase"},
        {"PTextureCubeMap", "PTextureCubeMapGL"},
        {"PSamplerStateBase", "PBase"},              {"PSamplerStateGL", "PSamplerStateBase"},
        {"PSamplerState", "PSamplerStateGL"},
        {"PConstantBufferBase", "PBase"},            {"PConstantBufferGL", "PConstantBufferBase"},
        {"PConstantBuffer", "PConstantBufferGL"},
        {"PStructuredBufferBase", "PBase"},          {"PStructuredBufferGL", "PStructuredBufferBase"},
        {"PStructuredBuffer", "PStructuredBufferGL"},
    };
    // clang-format on
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    for (const Row& row : rows)
    {
        // Labels any failure with the row's class; an ASSERT below still ends the whole test at
        // the first missing entry.
        SCOPED_TRACE(row.name);
        PType* type = registry.find(row.name);
        ASSERT_NE(type, nullptr);
        PClassDescriptor* descriptor = type->asClassDescriptor();
        ASSERT_NE(descriptor, nullptr);
        ASSERT_NE(descriptor->m_parent, nullptr);
        EXPECT_STREQ(descriptor->m_parent->m_name, row.parent);
        EXPECT_FALSE(descriptor->isAbstract());
    }
    EXPECT_NE(registry.find("PTextureFormatBase"), nullptr);
    EXPECT_NE(registry.find("Plinth::PRendering::PSamplerStateBase::PSamplerStateFilterFormatType"),
              nullptr);
    EXPECT_NE(registry.find("Plinth::PRendering::PSamplerStateBase::PSamplerStateWrapFormatType"),
              nullptr);
}

// Builds a PTexture2D through its descriptor and checks the defaults: format name UNKNOWN, flags
// exactly TEXTURE_FLAG_GENERATE_MIPMAPS, one buffer and target 0. Among the reflected members,
// m_format is a pointer to the texture-format semantic type, while m_target has no data-member
// entry.
TEST_F(ResourceClassesTest, TextureDescriptorBuildsAnUnknownTextureWithOneBuffer)
{
    PClassDescriptor* descriptor = PTexture2D::GetClassDescriptor();
    alignas(PTexture2D) uint8_t block[sizeof(PTexture2D)];
    // The object is built in the local block, not allocated, so it is ended with the descriptor's
    // destruct below and never deleted.
    PBase* base = descriptor->constructObject(descriptor->getBaseInBlock(block));
    ASSERT_NE(base, nullptr);
    auto* texture = static_cast<PTexture2D*>(base);
    EXPECT_STREQ(texture->getFormatName(), "UNKNOWN");
    EXPECT_EQ(texture->m_textureFlags, TEXTURE_FLAG_GENERATE_MIPMAPS);
    EXPECT_EQ(texture->m_buffers.getCount(), 1u);
    EXPECT_EQ(texture->getTarget(), 0u);
    descriptor->destruct(base);

    PClassDataMember* format = descriptor->findDataMember("m_format");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->m_type, PTextureFormatBase::GetSemanticDescriptor());
    EXPECT_TRUE(format->isPointer());
    EXPECT_NE(descriptor->findDataMember("m_buffers"), nullptr);
    EXPECT_NE(descriptor->findDataMember("m_width"), nullptr);
    EXPECT_EQ(descriptor->findDataMember("m_target"), nullptr);
}

// What recording code reads through the back end of a resource it holds by
// pointer: the entry in use, and nothing outside the resource's lists.
TEST_F(ResourceClassesTest, RecordingSideReachesResourcesThroughTheBackEnd)
{
    // With two buffers and the current index at 1, the current GL name is buffer 1's name (7) and
    // the use counter for index 1 is that buffer's own field; index 2 is past the list, so the
    // counter lookup gives nullptr and, once made current, the name lookup gives 0.
    PTexture2D texture;
    texture.m_buffers.resize(2);
    texture.m_buffers[1].m_name = 7;
    texture.m_currentBufferIndex = 1;
    EXPECT_EQ(AsBase(&texture), static_cast<const PTexture2DBase*>(&texture));
    EXPECT_EQ(GetCurrentGLName(&texture), 7u);
    EXPECT_EQ(GetUseCounter(&texture, 1), &texture.m_buffers[1].m_useCount);
    EXPECT_EQ(GetUseCounter(&texture, 2), nullptr);
    texture.m_currentBufferIndex = 2;
    EXPECT_EQ(GetCurrentGLName(&texture), 0u);
    texture.m_buffers[1].m_name = 0;

    // A default volume has a buffer at index 0, and a default cube map has none at index 1.
    PTexture3D volume;
    PTextureCubeMap cube;
    EXPECT_EQ(AsBase(&volume), static_cast<const PTexture3DBase*>(&volume));
    EXPECT_EQ(AsBase(&cube), static_cast<const PTextureCubeMapBase*>(&cube));
    EXPECT_EQ(GetUseCounter(&volume, 0), &volume.m_buffers[0].m_useCount);
    EXPECT_EQ(GetUseCounter(&cube, 1), nullptr);

    // Structured buffers keep their names in slots; slot 0 is current until the index moves to 1,
    // whose slot still holds 0.
    PStructuredBuffer structured;
    structured.m_bufferSlots[0].m_buffer = 5;
    EXPECT_EQ(AsBase(&structured), static_cast<const PStructuredBufferBase*>(&structured));
    EXPECT_EQ(GetCurrentGLName(&structured), 5u);
    structured.m_currentBufferIndex = 1;
    EXPECT_EQ(GetCurrentGLName(&structured), 0u);

    // Every accessor takes a null resource: AsBase passes nullptr through, name lookups give 0 and
    // counter lookups nullptr.
    const PTexture2D* noTexture = nullptr;
    const PTexture3D* noVolume = nullptr;
    const PStructuredBuffer* noBuffer = nullptr;
    const PConstantBuffer* noConstants = nullptr;
    EXPECT_EQ(AsBase(noTexture), nullptr);
    EXPECT_EQ(GetCurrentGLName(noTexture), 0u);
    EXPECT_EQ(GetCurrentGLName(noBuffer), 0u);
    EXPECT_EQ(GetCurrentGLName(noConstants), 0u);
    EXPECT_EQ(GetUseCounter(noVolume, 0), nullptr);

    // A new constant buffer keeps the requested size of 96 but is unbound and has no GL name yet;
    // destroying nullptr is accepted.
    PConstantBuffer* constants = CreateConstantBuffer(96);
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ(constants->m_size, 96u);
    EXPECT_FALSE(constants->isBound());
    EXPECT_EQ(GetCurrentGLName(constants), 0u);
    DestroyConstantBuffer(constants);
    DestroyConstantBuffer(nullptr);

    EXPECT_EQ(GetTexture2DType(), PTexture2D::GetClassDescriptor());
}

// The sampler setters must appear in the descriptor's method list in exactly this order and
// number.
TEST_F(ResourceClassesTest, SamplerSettersAreScriptMethodsInTheirOrder)
{
    PClassDescriptor* descriptor = PSamplerStateBase::GetClassDescriptor();
    const char* const names[] = {"setMinFilter",     "setMagFilter",    "setWrapS",
                                 "setWrapT",         "setWrapR",        "setLodBias",
                                 "setMaxAnisotropy", "setBorderColor",  "setBaseLevel",
                                 "setMaxLevel",      "setEnableCompare"};
    size_t index = 0;
    // ASSERT_LT stops the walk before names is read past its end if there are extra methods; the
    // check after the loop catches too few.
    for (auto* element = descriptor->m_methods.first(); element != descriptor->m_methods.end();
         element = element->next(), ++index)
    {
        ASSERT_LT(index, std::size(names));
        EXPECT_STREQ(element->get()->m_name, names[index]);
    }
    EXPECT_EQ(index, std::size(names));

    // setMagFilter(2) through its caller, with the argument packed as a
    // script call packs it.
    PClassCallableMember* setMagFilter = descriptor->findMethod("setMagFilter");
    ASSERT_NE(setMagFilter, nullptr);
    ASSERT_NE(setMagFilter->m_caller, nullptr);
    PlinthTest::PrintCapture capture;
    PSamplerState state;
    uint8_t arguments[4];
    const uint32_t filter = 2;
    // The argument block holds the 4 bytes of the value 2 in native byte order.
    std::memcpy(arguments, &filter, sizeof(filter));
    const uint8_t* cursor = arguments;
    PCallResult result{};
    // The setter's PResult lands in result.m_value: 2 is not a valid magnification filter, so it
    // is PE_INVALID_ARGUMENT and m_magFilter keeps its default of 1.
    EXPECT_EQ(setMagFilter->m_caller->callWithArguments(
                  &state, setMagFilter->m_caller->getReturnType(), &result, cursor),
              1);
    EXPECT_EQ(result.m_value, uint64_t(PE_INVALID_ARGUMENT));
    EXPECT_EQ(state.m_magFilter, 1);
}

}  // namespace
