// The texture formats: what each built-in object derives from its kind, the
// GL values it carries, and the registry's look-ups, listing and refusals.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "PlinthError.h"
#include "rendering/gl/PlinthTextureFormatGL.h"
#include "support/PrintCapture.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using Registry = PNamedSemantic<PTextureFormatBase>;

// Every test here starts with the built-in formats registered and ends with them unregistered, so
// each set-up registers into an empty registry; registering twice without the tear-down would
// return PE_ALREADY_EXISTS.
class TextureFormatTest : public testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs after the registry
    // failed to fill.
    void SetUp() override { ASSERT_EQ(PTextureFormatBase::RegisterBuiltInFormats(), PE_NO_ERROR); }
    // Unregisters the built-ins so the next test's set-up finds none of their names already taken.
    void TearDown() override { PTextureFormatBase::UnregisterBuiltInFormats(); }
};

// One built-in format's expected state, compared field by field with the registered object.
struct FormatRow
{
    const char* name;
    uint32_t kind;
    uint32_t bitsPerPixel;
    // Capability bits and channel bits together. In L8's 0x0E78, 0x78 is the capability part and
    // 0x0E00 is the red, green and blue bits that kind 0 contributes, as the construction test
    // confirms.
    uint32_t flags;
    uint32_t glFormat;
    uint32_t glInternalFormat;
    uint32_t glType;
    // Zero for the compressed formats and for UNKNOWN.
    uint32_t componentCount;
};

// clang-format off
const FormatRow kFormatRows[] = {
    // Colour formats: capability bits 0x78 plus their channels.
    {"L8",        0,  8,   0x0E78, GL_LUMINANCE, GL_INTENSITY, GL_UNSIGNED_BYTE, 1},
    {"A8",        1,  8,   0x1078, GL_LUMINANCE, GL_INTENSITY, GL_UNSIGNED_BYTE, 1},
    {"RG16",      7,  32,  0x0678, GL_RG, GL_RG16, GL_UNSIGNED_SHORT, 2},
    {"RGBA8",     11, 32,  0x1E78, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, 4},
    {"A2RGB10",   13, 32,  0x1E78, GL_BGRA, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
    // Compressed: average bits per pixel, flag 0x1, no components.
    {"DXT1",      15, 4,   0x1E79, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE, 0},
    {"DXT5",      17, 8,   0x1E79, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE, 0},
    // Floating point: flag 0x4.
    {"RGBA32F",   25, 128, 0x1E7C, GL_RGBA, GL_RGBA32F, GL_FLOAT, 4},
    {"R16F",      26, 16,  0x027C, GL_LUMINANCE, GL_LUMINANCE16F_ARB, GL_HALF_FLOAT, 1},
    {"L16F",      27, 16,  0x0E7C, GL_LUMINANCE, GL_LUMINANCE16F_ARB, GL_HALF_FLOAT, 1},
    // Depth: capability bits 0x48, flag 0x2 and the depth (and stencil) channel.
    {"DEPTH24",   35, 32,  0x204A, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, 1},
    {"DEPTH24S8", 36, 32,  0x604A, GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1},
    // Nothing but its kind.
    {"UNKNOWN",   43, 0,   0,      0, 0, 0, 0},
};
// clang-format on

TEST_F(TextureFormatTest, BuiltInFormatsDeriveBitsAndFlagsFromTheirKind)
{
    for (const FormatRow& row : kFormatRows)
    {
        SCOPED_TRACE(row.name);
        // ASSERT_NE ends the whole test at the first name not found, not only this row.
        const PTextureFormatGL* format = PTextureFormatGL::From(Registry::FindObject(row.name));
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->getName(), row.name);
        EXPECT_EQ(format->m_kind, row.kind);
        EXPECT_EQ(format->m_bitsPerPixel, row.bitsPerPixel);
        EXPECT_EQ(format->m_flags, row.flags);
        EXPECT_EQ(format->m_glFormat, row.glFormat);
        EXPECT_EQ(format->m_glInternalFormat, row.glInternalFormat);
        EXPECT_EQ(format->m_glType, row.glType);
        EXPECT_EQ(format->m_componentCount, row.componentCount);
    }
    // Look-up by name and the built-in table give the same object, not two equal ones.
    EXPECT_EQ(Registry::FindObject("RGBA8"), GetBuiltInTextureFormat(TEXTURE_FORMAT_RGBA8));
}

// A plain TEST with no fixture, so nothing is registered. Constructing a format links it to
// nothing, as the null m_next shows.
TEST(TextureFormatConstructionTest, SuppliedFlagsKeepOnlyTheirCapabilityBits)
{
    // Bits 0 to 2 and 9 to 14 are the kind's to set: kind 0 has red, green
    // and blue and no class bit.
    const PTextureFormatGL format("ALLBITS", 0, 0xFFFFFFFFu, 0, 0, 0, 0);
    // Worked: clearing bits 0 to 2 and 9 to 14 (mask 0x7E07) from 0xFFFFFFFF leaves 0xFFFF81F8.
    // Kind 0 then sets its 0x0E00, giving 0xFFFF8FF8.
    EXPECT_EQ(format.m_flags, 0xFFFF81F8u | 0x0E00u);
    EXPECT_EQ(format.m_next, nullptr);
    // A kind past the table has no bits and no channels.
    const PTextureFormatGL beyond("BEYOND", 60, 0x78, 0, 0, 0, 0);
    EXPECT_EQ(beyond.m_bitsPerPixel, 0u);
    EXPECT_EQ(beyond.m_flags, 0x78u);
}

TEST_F(TextureFormatTest, LookUpIsExactAndCaseSensitive)
{
    EXPECT_NE(Registry::FindObject("DEPTH24S8"), nullptr);
    // Matching is on the whole name and is case-sensitive: neither a lower-case spelling nor a
    // prefix of RGBA8 finds it.
    EXPECT_EQ(Registry::FindObject("rgba8"), nullptr);
    EXPECT_EQ(Registry::FindObject("RGBA"), nullptr);
    // A null name gives null rather than a match.
    EXPECT_EQ(Registry::FindObject(nullptr), nullptr);
}

// UNKNOWN comes first and DEPTH32 second, so the listing runs opposite to registration order. L8,
// which the duplicate check meets first, comes at index 32.
TEST_F(TextureFormatTest, ListingGivesEveryFormatNewestFirst)
{
    PArray<void*> formats;
    ASSERT_EQ(PTextureFormatBase::GetSemanticDescriptor()->listObjects(formats), PE_NO_ERROR);
    // The listing holds exactly the built-in count, no more.
    ASSERT_EQ(formats.getCount(), uint32_t(TEXTURE_FORMAT_BUILT_IN_COUNT));
    EXPECT_EQ(formats[0], GetBuiltInTextureFormat(TEXTURE_FORMAT_UNKNOWN));
    EXPECT_EQ(formats[1], GetBuiltInTextureFormat(TEXTURE_FORMAT_DEPTH32));
    EXPECT_EQ(formats[32], GetBuiltInTextureFormat(TEXTURE_FORMAT_L8));
}

TEST_F(TextureFormatTest, DescriptorResolvesNamesAndRefusesUnknownOnes)
{
    PNamedSemanticDescriptor* descriptor = PTextureFormatBase::GetSemanticDescriptor();
    EXPECT_EQ(descriptor, PTextureFormatBase::GetSemanticDescriptor());
    EXPECT_STREQ(descriptor->m_name, "PTextureFormatBase");

    void* object = nullptr;
    // The lengths count the terminating null: 5 for the four letters of DXT3, 4 for BC7.
    EXPECT_EQ(descriptor->resolveName(&object, "DXT3", 5, nullptr), PE_NO_ERROR);
    EXPECT_EQ(object, GetBuiltInTextureFormat(TEXTURE_FORMAT_DXT3));
    EXPECT_EQ(descriptor->resolveName(&object, "BC7", 4, nullptr), PE_NOT_FOUND);
    // A failed resolve also clears the output, which held the DXT3 object before.
    EXPECT_EQ(object, nullptr);

    const char* name = nullptr;
    uint32_t byteCount = 0;
    // The write-name callback takes the object as a PType pointer and hands back the stored name
    // and its byte count.
    ASSERT_EQ(descriptor->m_writeNameCallback(
                  reinterpret_cast<const PType*>(GetBuiltInTextureFormat(TEXTURE_FORMAT_RGBA16F)),
                  &name, &byteCount),
              PE_NO_ERROR);
    EXPECT_STREQ(name, "RGBA16F");
    // The seven letters of RGBA16F plus the terminator make 8.
    EXPECT_EQ(byteCount, 8u);
}

TEST_F(TextureFormatTest, RegistrationRefusesDuplicatesAndUnnamedFormats)
{
    PlinthTest::PrintCapture capture;
    // The first built-in, L8, is already registered, so registration stops with PE_ALREADY_EXISTS.
    // The count afterwards shows nothing was added or dropped.
    EXPECT_EQ(PTextureFormatBase::RegisterBuiltInFormats(), PE_ALREADY_EXISTS);
    EXPECT_NE(std::string(PError::GetLastError()).find("Duplicate object defined (L8)"),
              std::string::npos);
    EXPECT_EQ(Registry::GetObjectCount(), uint32_t(TEXTURE_FORMAT_BUILT_IN_COUNT));

    PTextureFormatGL unnamed(nullptr, 11, 0x78, 0, 0, 0, 0);
    // A format with a null name is refused with PE_INSUFFICIENT_DATA and leaves the count as it
    // was.
    EXPECT_EQ(Registry::RegisterObject(&unnamed), PE_INSUFFICIENT_DATA);
    EXPECT_NE(std::string(PError::GetLastError()).find("Unnamed object"), std::string::npos);
    EXPECT_EQ(Registry::GetObjectCount(), uint32_t(TEXTURE_FORMAT_BUILT_IN_COUNT));
}

TEST_F(TextureFormatTest, UnregisteringIsHarmlessForFormatsNotRegistered)
{
    PTextureFormatGL stranger("RGBA8", 11, 0x78, 0, 0, 0, 0);
    // Removal goes by object, not by name: the stranger shares the name RGBA8, yet the registered
    // RGBA8 is still found.
    Registry::UnregisterObject(&stranger);
    EXPECT_EQ(Registry::FindObject("RGBA8"), GetBuiltInTextureFormat(TEXTURE_FORMAT_RGBA8));

    PTextureFormatBase::UnregisterBuiltInFormats();
    // A second unregister on an empty registry does nothing more. Afterwards the count is zero and
    // RGBA8's m_next is back to null.
    PTextureFormatBase::UnregisterBuiltInFormats();
    EXPECT_EQ(Registry::GetObjectCount(), 0u);
    EXPECT_EQ(GetBuiltInTextureFormat(TEXTURE_FORMAT_RGBA8)->m_next, nullptr);
    // Registered again for the fixture's tear-down.
    ASSERT_EQ(PTextureFormatBase::RegisterBuiltInFormats(), PE_NO_ERROR);
}

}  // namespace
