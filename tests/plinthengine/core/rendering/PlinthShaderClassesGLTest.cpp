// The reflected shader classes of the GL platform: names, parents, the
// members asset files address, and the defaults a new object takes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "rendering/gl/PlinthShaderPassGL.h"
#include "support/PrintCapture.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;

// Declared as the GL platform's start declares them, then the namespace
// initialised as engine start-up does; what that printed is kept.
const std::string& BringUpShaderClasses()
{
    // The static local runs its lambda once per process, on the first call from whichever test
    // runs first. Every test therefore shares one set of registered classes and sees the same
    // captured output.
    static const std::string s_printed = []
    {
        PlinthTest::PrintCapture capture;
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        EXPECT_EQ(InitializeShaderClassesGL(), PE_NO_ERROR);
        PNamespace::GetGlobalNamespace()->initializeClasses();
        // This runs inside the capture, so anything it prints is also counted.
        PCgBindingGL::ClearCompileOptions();
        return capture.all();
    }();
    return s_printed;
}

// Searches the global namespace by exact name, including templated names such as "PArray<...>". It
// gives null for an unknown class.
PClassDescriptor* FindClass(const char* name)
{
    return PNamespace::GetGlobalNamespace()->findClass(name);
}

TEST(ShaderClassesGLTest, ClassesAreFoundByNameUnderTheirParents)
{
    // Start-up must print nothing at all, not even a warning.
    EXPECT_EQ(BringUpShaderClasses(), "");
    struct Row
    {
        const char* name;
        const char* parent;
    };
    // Some leaf classes sit under their GL class, while "PShaderGeometryProgram" and
    // "PShaderVertexProgramGL" sit directly under the program base.
    const Row rows[] = {
        {"PCgParameterGL", "PBase"},
        {"PCgBindingVpGL", "PCgBindingGL"},
        {"PCgBindingFpGL", "PCgBindingGL"},
        {"PShaderProgramParamsAndStreamsGL", "PBase"},
        {"PShaderVertexProgramGL", "PShaderProgramBase"},
        {"PShaderFragmentProgram", "PShaderFragmentProgramGL"},
        {"PShaderGeometryProgram", "PShaderProgramBase"},
        {"PShaderPassStateGL", "PShaderPassStateBase"},
        {"PShaderPassParameterLocationTypes", "PShaderPassParameterLocationTypesBase"},
        {"PShaderPassParameterLocationTypesConstantBuffer",
         "PShaderPassParameterLocationTypesBase"},
        {"PShaderParameterCaptureBufferLocationTypeConstantBuffer", "PBase"},
        {"PShaderPassGL", "PShaderPassBase"},
        {"PShaderPass", "PShaderPassGL"},
    };
    for (const Row& row : rows)
    {
        PClassDescriptor* descriptor = FindClass(row.name);
        ASSERT_NE(descriptor, nullptr) << row.name;
        // The parent is asserted non-null before its name is dereferenced.
        ASSERT_NE(descriptor->m_parent, nullptr) << row.name;
        EXPECT_STREQ(descriptor->m_parent->m_name, row.parent) << row.name;
    }
    // The array classes are registered under their templated names.
    EXPECT_NE(FindClass("PArray<PCgParameterGL>"), nullptr);
    EXPECT_NE(FindClass("PArray<PShaderParameterDefinitionGL>"), nullptr);
    EXPECT_NE(FindClass("PArray<PShaderParameterCaptureBufferLocationTypeConstantBuffer>"),
              nullptr);
    // A new constant-buffer entry has no type yet.
    const auto* entry = static_cast<const PShaderParameterCaptureBufferLocationTypeConstantBuffer*>(
        FindClass("PShaderParameterCaptureBufferLocationTypeConstantBuffer")->getDefaultObject());
    ASSERT_NE(entry, nullptr);
    // The type is compared as a raw number, and a new entry has a size of zero.
    EXPECT_EQ(entry->m_type, 52u);
    EXPECT_EQ(entry->m_size, 0u);
}

// Each expected offset is measured on a real object where it can be. The descriptor's offsets must
// agree with the compiled layout.
TEST(ShaderClassesGLTest, MembersLieWhereTheObjectsKeepThem)
{
    BringUpShaderClasses();
    struct Row
    {
        const char* className;
        const char* member;
        ptrdiff_t offset;
    };
    const PShaderPassGL pass;
    const PShaderVertexProgramGL program;
    // The byte distance from an object's start to one of its fields.
    const auto at = [](const void* object, const void* field)
    { return static_cast<const char*>(field) - static_cast<const char*>(object); };
    // The first member of PShaderPassStateGL and the stencil reference of PStencilSideStateGL use
    // fixed offsets rather than measured ones.
    const Row rows[] = {
        {"PShaderPassGL", "m_state", at(&pass, &pass.m_state)},
        {"PShaderPassGL", "m_fragmentTexParameterLocation",
         at(&pass, &pass.m_fragmentTexParameterLocation)},
        {"PShaderPassGL", "m_streamLocations", at(&pass, &pass.m_streamLocations)},
        {"PShaderPassStateGL", "m_importantState", 0},
        {"PShaderPassStateGL", "m_stencilStateBack",
         at(&pass.m_state, &pass.m_state.m_stencilStateBack)},
        {"PShaderPassStateGL", "m_flags", at(&pass.m_state, &pass.m_state.m_flags)},
        {"PStencilSideStateGL", "m_stencilFuncRef", 7},
        {"PShaderVertexProgramGL", "m_source", at(&program, &program.m_source)},
        {"PShaderVertexProgramGL", "m_paramsAndStreams", at(&program, &program.m_paramsAndStreams)},
        {"PShaderSource", "m_profile", at(&program.m_source, &program.m_source.m_profile)},
    };
    for (const Row& row : rows)
    {
        PClassDescriptor* descriptor = FindClass(row.className);
        ASSERT_NE(descriptor, nullptr) << row.className;
        const PClassDataMember* member = descriptor->findDataMember(row.member);
        ASSERT_NE(member, nullptr) << row.className << "::" << row.member;
        const PClassDescriptor* owner = member->m_classDescriptor;
        // A member's offset belongs to the class that declares it. Subtracting that class's
        // offset-to-base and adding the searched class's rebases it onto the class the row names.
        EXPECT_EQ(member->m_offset - owner->m_offsetToBase + descriptor->m_offsetToBase, row.offset)
            << row.className << "::" << row.member;
    }
}

TEST(ShaderClassesGLTest, ANewPassStateTakesTheDefaults)
{
    BringUpShaderClasses();
    // The default object carries the defaults a new pass state takes.
    const auto* state =
        static_cast<const PShaderPassStateGL*>(FindClass("PShaderPassStateGL")->getDefaultObject());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->m_importantState, 0u);
    // Flags and the stencil values are compared as raw numbers.
    EXPECT_EQ(state->m_flags, 0x18Fu);
    EXPECT_EQ(state->m_blendSourceColor, 1u);
    EXPECT_EQ(state->m_alphaFunc, 7u);
    EXPECT_EQ(state->m_polygonModeMode, 2u);
    EXPECT_EQ(state->m_stencilStateBack.m_stencilOpZPass, 0x1E00u);
    EXPECT_EQ(state->m_stencilStateBack.m_stencilFuncMask, 0xFFu);
    EXPECT_FLOAT_EQ(state->m_lineWidth, 1.0f);
}

}  // namespace
