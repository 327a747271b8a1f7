// Textures on Mesa's software renderer: the 2-D dimension rules, GL objects
// created once and released, storage and uploads level by level read back,
// compressed level sizes, the float rectangle path, and destruction that
// waits for the render thread's last draw.
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlinthError.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"
#include "tests/plinthengine/core/rendering/ResourceGLTestSupport.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using ResourceGLTest::EntryPointSwap;

// Shorthand for the built-in format object of a given kind.
PTextureFormatGL* Format(PBuiltInTextureFormat format)
{
    return GetBuiltInTextureFormat(format);
}

// Binds, reads one parameter and binds 0 again, so no texture stays bound for the code under test.
GLint GetTextureParameter(GLenum target, GLuint name, GLenum parameter)
{
    glBindTexture(target, name);
    GLint value = 0;
    glGetTexParameteriv(target, parameter, &value);
    glBindTexture(target, 0);
    return value;
}

// The width and height GL has for a level (0 x 0 for a level not defined).
std::pair<GLint, GLint> GetLevelSize(GLenum bindTarget, GLenum levelTarget, GLuint name,
                                     GLint level)
{
    // The level target may differ from the bind target: a cube map is bound as
    // GL_TEXTURE_CUBE_MAP, but its levels are queried face by face.
    glBindTexture(bindTarget, name);
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(levelTarget, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(levelTarget, level, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(bindTarget, 0);
    return {width, height};
}

// Runs upload with bytes in a bound pixel-unpack buffer, as the asset loader
// leaves it.
template <class Upload>
void UploadFromPixelBuffer(const std::vector<uint8_t>& bytes, Upload upload)
{
    // The buffer is filled through a mapping before it is bound for unpacking. While it is bound,
    // the upload's data argument is read as an offset into the buffer instead of client memory.
    // Unbinding before the delete makes later uploads read client memory again.
    PRenderInterfaceGL& gl = PRenderInterfaceGL::getInstance();
    const GLuint buffer = gl.createPixelUnpackBuffer(uint32_t(bytes.size()));
    void* mapped = gl.mapPixelUnpackBuffer(buffer, uint32_t(bytes.size()));
    // In this void helper ASSERT_NE returns from the helper only, skipping the upload; the caller
    // then fails on its read-back comparison.
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, bytes.data(), bytes.size());
    gl.unmapPixelUnpackBuffer(buffer);
    gl.bindPixelUnpackBuffer(buffer);
    upload();
    gl.bindPixelUnpackBuffer(0);
    gl.deletePixelUnpackBuffer(buffer);
}

// count bytes counting up from first.
std::vector<uint8_t> Pattern(size_t count, uint8_t first)
{
    std::vector<uint8_t> bytes(count);
    for (size_t index = 0; index < count; ++index)
    {
        // Values wrap at 256: a first value of 250 gives 250 to 255, then 0, 1 and so on.
        bytes[index] = uint8_t(first + index);
    }
    return bytes;
}

std::vector<uint8_t> ReadLevel(GLenum bindTarget, GLenum levelTarget, GLuint name, GLint level,
                               size_t size)
{
    std::vector<uint8_t> bytes(size);
    glBindTexture(bindTarget, name);
    // Pack alignment 1 keeps rows unpadded, so a buffer of width times height times four bytes
    // holds the level exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads back as RGBA unsigned bytes, which for RGBA8 matches the uploaded layout byte for
    // byte.
    glGetTexImage(levelTarget, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(bindTarget, 0);
    return bytes;
}

class TextureGLTest : public ResourceGLTest::ResourceGLFixture
{
protected:
    void SetUp() override
    {
        ResourceGLFixture::SetUp();
        // Tightly packed rows, matching the byte counts the tests compute for their uploads.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
};

// ---------------------------------------------------------------------------
// Dimensions and mip counts

TEST(Texture2DDimensionsTest, MipmapCountNeedsALargeEnoughDimension)
{
    // Each row holds a size and count, the result setDimensions must give, and text the last error
    // must contain. A count of n needs a dimension of at least 2 to the n. Count 1 needs 2, so 1 x
    // 1 fails and 2 x 1 passes; 256 covers count 8 but not 9.
    struct Row
    {
        uint32_t width, height, mipmapCount;
        PResult result;
        const char* message;
    };
    // clang-format off
    const Row rows[] = {
        {1, 1, 1, PE_OUT_OF_RANGE, "A mipmap count of 1 requires a dimension of at least 2 (specified w:1 h:1)"},
        {2, 1, 1, PE_NO_ERROR, nullptr},
        {256, 1, 8, PE_NO_ERROR, nullptr},
        {256, 1, 9, PE_OUT_OF_RANGE, "A mipmap count of 9 requires a dimension of at least 512 (specified w:256 h:1)"},
        {0, 0, 0, PE_NO_ERROR, nullptr},
        // A count of 32 or more never fits, whatever a 32-bit shift makes of it.
        {1, 1, 32, PE_OUT_OF_RANGE, "A mipmap count of 32 requires a dimension of at least 2147483647"},
        {4096, 4096, 0xFFFFFFE0u, PE_OUT_OF_RANGE, nullptr},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " count " +
                     std::to_string(row.mipmapCount));
        PlinthTest::PrintCapture capture;
        PTexture2D texture;
        EXPECT_EQ(texture.setDimensions(row.width, row.height, Format(TEXTURE_FORMAT_RGBA8),
                                        row.mipmapCount),
                  row.result);
        // A refused call leaves the texture as it was constructed: format UNKNOWN and width 0.
        if (row.result != PE_NO_ERROR)
        {
            EXPECT_EQ(texture.m_format, Format(TEXTURE_FORMAT_UNKNOWN));
            EXPECT_EQ(texture.m_width, 0u);
            // The message begins with the source path, found at position 0.
            EXPECT_EQ(std::string(PError::GetLastError()).find("Rendering\\PlinthTexture2D"), 0u);
        }
        if (row.message != nullptr)
        {
            EXPECT_NE(std::string(PError::GetLastError()).find(row.message), std::string::npos)
                << PError::GetLastError();
        }
    }
}

TEST(Texture2DDimensionsTest, MaxMipLevelFollowsTheGenerateFlag)
{
    PTexture2D generated;
    ASSERT_EQ(generated.setDimensions(512, 128, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    // With the generate flag, which is the default, the top level comes from the size: log2 of 512
    // gives 9.
    EXPECT_EQ(generated.m_maxMipLevel, 9u);

    PTexture2D stored;
    stored.m_textureFlags = 0;
    ASSERT_EQ(stored.setDimensions(512, 128, Format(TEXTURE_FORMAT_RGBA8), 3), PE_NO_ERROR);
    // Without the flag, the top level is the stored count, 3.
    EXPECT_EQ(stored.m_maxMipLevel, 3u);

    // The same values again change nothing, even after the flag changed...
    stored.m_textureFlags = TEXTURE_FLAG_GENERATE_MIPMAPS;
    // The same dimensions, format and count return before anything is recomputed, so the changed
    // flag has no effect yet.
    ASSERT_EQ(stored.setDimensions(512, 128, Format(TEXTURE_FORMAT_RGBA8), 3), PE_NO_ERROR);
    EXPECT_EQ(stored.m_maxMipLevel, 3u);
    // ...until the count is recomputed.
    stored.updateMipLevelCount();
    // Recomputing applies the generate flag and gives 9 again, from the 512 width.
    EXPECT_EQ(stored.m_maxMipLevel, 9u);
}

TEST(TextureCommonBaseTest, FullChainLevelAndDefaults)
{
    struct Row
    {
        uint32_t a, b, c, level;
    };
    const Row rows[] = {{1024, 512, 0, 10}, {0, 0, 0, 0}, {3, 2, 1, 1},   {256, 0, 0, 8},
                        {255, 0, 0, 7},     {1, 1, 1, 0}, {300, 8, 0, 8}, {2, 2, 600, 9}};
    for (const Row& row : rows)
    {
        // The result is the whole part of log2 of the largest of the three dimensions. 300 lies
        // between 256 and 512, so it gives 8; 600 gives 9; 0 and 1 both give 0.
        EXPECT_EQ(PTextureCommonBase::CalculateMaxMipLevel(row.a, row.b, row.c), row.level)
            << row.a << " " << row.b << " " << row.c;
    }

    // A default texture has format UNKNOWN, the generate flag, no mip count and one buffer with no
    // GL object. Index 1, past the buffers, also gives 0.
    const PTexture3D texture;
    EXPECT_STREQ(texture.getFormatName(), "UNKNOWN");
    EXPECT_EQ(texture.m_textureFlags, TEXTURE_FLAG_GENERATE_MIPMAPS);
    EXPECT_EQ(texture.m_mipmapCount, 0u);
    EXPECT_EQ(texture.m_buffers.getCount(), 1u);
    EXPECT_EQ(texture.getGLName(0), 0u);
    EXPECT_EQ(texture.getGLName(1), 0u);
}

TEST(TextureCommonBaseTest, DestructionWarnsWhenMappedAndLetsTheRenderTargetGo)
{
    // Static, so the capture-less lambda, which must convert to a plain function pointer, can
    // still record its argument.
    static PTextureCommonBase* s_released = nullptr;
    PTextureCommonBase::SetRenderTargetReleaseFunction([](PTextureCommonBase* texture)
                                                       { s_released = texture; });
    PlinthTest::PrintCapture capture;
    auto* texture = new PTexture2D;
    // A lock state of 1 counts as mapped and brings the error print. The render-target flag makes
    // destruction pass the texture to the release function.
    texture->m_lockState = 1;
    texture->m_renderTarget = reinterpret_cast<PRenderTargetBase*>(texture);
    texture->m_textureFlags |= TEXTURE_FLAG_RENDER_TARGET;
    delete texture;
    // Cleared so that later destructions do not call this lambda.
    PTextureCommonBase::SetRenderTargetReleaseFunction(nullptr);

    // Only the address is compared; the object has already been destroyed.
    EXPECT_EQ(s_released, static_cast<PTextureCommonBase*>(texture));
    EXPECT_TRUE(capture.contains(
        PRINT_ERROR, "A PTextureCommonBase object is being destroyed whilst still mapped"));
}

// ---------------------------------------------------------------------------
// GL objects

TEST_F(TextureGLTest, BindRefusesTexturesWithoutAFormat)
{
    PlinthTest::PrintCapture capture;
    PTexture2D flat;
    // No format or size has been set, so bind refuses before creating anything: the target stays 0
    // and there is no GL name.
    EXPECT_EQ(flat.bind(), PE_INSUFFICIENT_INFORMATION);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("Plinth::PRendering::PTexture2D::bind: The texture cannot be bound "
                        "because its format and dimensions have not been set"),
              std::string::npos);
    EXPECT_EQ(flat.getTarget(), 0u);
    EXPECT_EQ(flat.getGLName(0), 0u);

    PTexture3D volume;
    EXPECT_EQ(volume.bind(), PE_INSUFFICIENT_INFORMATION);
    EXPECT_NE(std::string(PError::GetLastError()).find("PTexture3D::bind"), std::string::npos);
    PTextureCubeMap cube;
    EXPECT_EQ(cube.bind(), PE_INSUFFICIENT_INFORMATION);
    // The cube map's message carries its header path, matched as written.
    EXPECT_NE(std::string(PError::GetLastError()).find("include\\rendering\\PlinthTextureCubemap"),
              std::string::npos);
    EXPECT_EQ(volume.getGLName(0) + cube.getGLName(0), 0u);
}

TEST_F(TextureGLTest, BindCreatesObjectsOnceAndReleaseDeletesThem)
{
    PTexture2D texture;
    ASSERT_EQ(texture.setDimensions(8, 8, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    ASSERT_EQ(texture.bind(), PE_NO_ERROR);
    const GLuint first = texture.getGLName(0);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(texture.getTarget(), static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsTexture(first));

    // A second bind reuses the object made by the first.
    ASSERT_EQ(texture.bind(), PE_NO_ERROR);
    EXPECT_EQ(texture.getGLName(0), first);

    // Release deletes the GL object and clears both the name and the target.
    EXPECT_EQ(texture.releaseBinding(), PE_NO_ERROR);
    EXPECT_EQ(texture.getGLName(0), 0u);
    EXPECT_EQ(texture.getTarget(), 0u);
    EXPECT_FALSE(glIsTexture(first));

    // Binding after a release makes a new object.
    ASSERT_EQ(texture.bind(), PE_NO_ERROR);
    EXPECT_NE(texture.getGLName(0), 0u);
    EXPECT_TRUE(glIsTexture(texture.getGLName(0)));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGLTest, EveryBufferOfTheListGetsItsOwnObject)
{
    PTextureCubeMap cube;
    // Fields are set directly, without setDimensions. With three buffers, one bind makes three GL
    // objects.
    cube.m_format = Format(TEXTURE_FORMAT_RGBA8);
    cube.m_size = 4;
    ASSERT_EQ(cube.m_buffers.resize(3), PE_NO_ERROR);
    ASSERT_EQ(cube.bind(), PE_NO_ERROR);
    EXPECT_NE(cube.getGLName(0), 0u);
    EXPECT_NE(cube.getGLName(1), cube.getGLName(0));
    EXPECT_NE(cube.getGLName(2), cube.getGLName(1));
    // Index 3 is past the three buffers, so it gives 0.
    EXPECT_EQ(cube.getGLName(3), 0u);
    for (uint32_t index = 0; index < 3; ++index)
    {
        // Each object has 4 x 4 storage on its last face, so bind allocated every object, not only
        // the first.
        EXPECT_EQ(GetLevelSize(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                               cube.getGLName(index), 0),
                  std::make_pair(4, 4));
    }
}

TEST_F(TextureGLTest, ValueCopySharesObjectsThatOnlyTheSourceDeletes)
{
    auto* source = new PTexture2D;
    ASSERT_EQ(source->setDimensions(4, 4, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    ASSERT_EQ(source->bind(), PE_NO_ERROR);
    const GLuint name = source->getGLName(0);

    // The copy takes the source's name and target. Deleting the copy leaves the GL object in
    // place; deleting the source removes it.
    auto* copy = new PTexture2D(*source);
    EXPECT_EQ(copy->getGLName(0), name);
    EXPECT_EQ(copy->getTarget(), source->getTarget());
    delete copy;
    EXPECT_TRUE(glIsTexture(name));
    delete source;
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureGLTest, DefaultParametersFollowTheMipChain)
{
    PTexture2D generated;
    ASSERT_EQ(generated.setDimensions(512, 128, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    ASSERT_EQ(generated.bind(), PE_NO_ERROR);
    const GLuint name = generated.getGLName(0);
    // With mip generation, the minifying filter samples the mip chain, and GL_TEXTURE_MAX_LEVEL is
    // the computed top level, 9.
    EXPECT_EQ(GetTextureParameter(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER),
              GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(GetTextureParameter(GL_TEXTURE_2D, name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(GetTextureParameter(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(GetTextureParameter(GL_TEXTURE_2D, name, GL_TEXTURE_MAX_LEVEL), 9);
    EXPECT_EQ(GetTextureParameter(GL_TEXTURE_2D, name, GL_GENERATE_MIPMAP), GL_TRUE);
    // Level 0 only is stored; GL builds the rest from every upload of level 0.
    EXPECT_EQ(GetLevelSize(GL_TEXTURE_2D, GL_TEXTURE_2D, name, 0), std::make_pair(512, 128));
    // One upload of level 0 makes GL fill levels 1 to 9. Level 9 of 512 x 128 is 1 x 1, and a
    // uniform 0x40 image averages to 0x40 at level 1.
    UploadFromPixelBuffer(std::vector<uint8_t>(512 * 128 * 4, 0x40),
                          [&] { generated.uploadLevel(0, 512, 128); });
    EXPECT_EQ(GetLevelSize(GL_TEXTURE_2D, GL_TEXTURE_2D, name, 9), std::make_pair(1, 1));
    EXPECT_EQ(ReadLevel(GL_TEXTURE_2D, GL_TEXTURE_2D, name, 1, 256 * 64 * 4),
              std::vector<uint8_t>(256 * 64 * 4, 0x40));

    PTexture2D single;
    // No generate flag and a count of 0 give one level: linear filtering without mipmaps, and
    // GL_GENERATE_MIPMAP off.
    single.m_textureFlags = 0;
    ASSERT_EQ(single.setDimensions(4, 4, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    ASSERT_EQ(single.bind(), PE_NO_ERROR);
    EXPECT_EQ(GetTextureParameter(GL_TEXTURE_2D, single.getGLName(0), GL_TEXTURE_MIN_FILTER),
              GL_LINEAR);
    EXPECT_EQ(GetTextureParameter(GL_TEXTURE_2D, single.getGLName(0), GL_GENERATE_MIPMAP),
              GL_FALSE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGLTest, Texture2DLevelsAreStoredAndUploadedOneByOne)
{
    PTexture2D texture;
    texture.m_textureFlags = 0;
    ASSERT_EQ(texture.setDimensions(512, 128, Format(TEXTURE_FORMAT_RGBA8), 3), PE_NO_ERROR);
    ASSERT_EQ(texture.bind(), PE_NO_ERROR);
    const GLuint name = texture.getGLName(0);
    // Count 3 means four levels, 0 to 3, each half the size of the last. Level 4 was never
    // defined, so GL reports 0 x 0.
    const std::pair<GLint, GLint> sizes[] = {{512, 128}, {256, 64}, {128, 32}, {64, 16}};
    for (GLint level = 0; level < 4; ++level)
    {
        EXPECT_EQ(GetLevelSize(GL_TEXTURE_2D, GL_TEXTURE_2D, name, level), sizes[level]);
    }
    EXPECT_EQ(GetLevelSize(GL_TEXTURE_2D, GL_TEXTURE_2D, name, 4), std::make_pair(0, 0));

    uint32_t width = 512;
    uint32_t height = 128;
    for (uint32_t level = 0; level <= 3; ++level)
    {
        // Each level starts its pattern at level times 7, so data landing on the wrong level would
        // not match.
        const std::vector<uint8_t> bytes = Pattern(size_t(width) * height * 4, uint8_t(level * 7));
        UploadFromPixelBuffer(bytes, [&] { texture.uploadLevel(level, width, height); });
        EXPECT_EQ(ReadLevel(GL_TEXTURE_2D, GL_TEXTURE_2D, name, GLint(level), bytes.size()), bytes)
            << "level " << level;
        width /= 2;
        height /= 2;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGLTest, Texture3DAndCubeMapLevelsRoundTrip)
{
    PTexture3D volume;
    volume.m_format = Format(TEXTURE_FORMAT_RGBA8);
    volume.m_textureFlags = 0;
    // Fields are set directly: a volume of edge 4 with count 2 has levels of edge 4, 2 and 1.
    volume.m_width = volume.m_height = volume.m_depth = 4;
    volume.m_mipmapCount = 2;
    ASSERT_EQ(volume.bind(), PE_NO_ERROR);
    // 64, 8 and 1 texels of four bytes.
    const uint32_t edges[] = {4, 2, 1};
    for (uint32_t level = 0; level <= 2; ++level)
    {
        const uint32_t edge = edges[level];
        const std::vector<uint8_t> bytes = Pattern(size_t(edge) * edge * edge * 4, uint8_t(level));
        UploadFromPixelBuffer(bytes, [&] { volume.uploadLevel(level, edge, edge, edge); });
        EXPECT_EQ(ReadLevel(GL_TEXTURE_3D, GL_TEXTURE_3D, volume.getGLName(0), GLint(level),
                            bytes.size()),
                  bytes);
    }

    PTextureCubeMap cube;
    cube.m_format = Format(TEXTURE_FORMAT_RGBA8);
    cube.m_textureFlags = 0;
    cube.m_size = 2;
    cube.m_mipmapCount = 1;
    ASSERT_EQ(cube.bind(), PE_NO_ERROR);
    // Each face gets two levels, of edge 2 and 1, and face times 16 plus level gives every face
    // and level its own starting value. The face targets are GL_TEXTURE_CUBE_MAP_POSITIVE_X plus
    // the face index, since GL numbers the six faces consecutively.
    for (uint32_t face = 0; face < kCubeMapFaceCount; ++face)
    {
        for (uint32_t level = 0, edge = 2; level <= 1; ++level, edge /= 2)
        {
            const std::vector<uint8_t> bytes =
                Pattern(size_t(edge) * edge * 4, uint8_t(face * 16 + level));
            UploadFromPixelBuffer(bytes, [&] { cube.uploadFace(face, level, edge); });
            EXPECT_EQ(ReadLevel(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                                cube.getGLName(0), GLint(level), bytes.size()),
                      bytes)
                << "face " << face << " level " << level;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGLTest, MipmapCountBeyondTheDimensionsCreatesNothing)
{
    // As a corrupt asset file could leave it: the count is never checked by
    // setDimensions on the loading path.
    PlinthTest::PrintCapture capture;
    PTexture2D texture;
    texture.m_format = Format(TEXTURE_FORMAT_RGBA8);
    texture.m_textureFlags = 0;
    texture.m_width = texture.m_height = 4;
    // This count is far past what a 4 x 4 texture can hold.
    texture.m_mipmapCount = 0xFFFFFFF0u;
    // bind still reports success. The refusal by updateBinding shows only in the last error and
    // the missing GL object, and a direct call returns PE_OUT_OF_RANGE.
    EXPECT_EQ(texture.bind(), PE_NO_ERROR);
    EXPECT_EQ(texture.getGLName(0), 0u);
    EXPECT_NE(std::string(PError::GetLastError()).find("PTexture2DGL::updateBinding"),
              std::string::npos);
    EXPECT_EQ(texture.updateBinding(), PE_OUT_OF_RANGE);

    PTexture3D volume;
    volume.m_format = Format(TEXTURE_FORMAT_RGBA8);
    volume.m_width = volume.m_height = volume.m_depth = 4;
    // Count 3 needs an edge of 8, more than 4, so the volume gets no object either.
    volume.m_mipmapCount = 3;
    EXPECT_EQ(volume.bind(), PE_NO_ERROR);
    EXPECT_EQ(volume.getGLName(0), 0u);
}

// As a corrupt asset file could give them: GL is never asked for storage
// past its limit, which a driver may not survive.
TEST_F(TextureGLTest, DimensionsPastGLsLimitCreateNothing)
{
    // The limits are read from the driver, so the cases follow whatever GL reports.
    GLint largest2D = 0;
    GLint largest3D = 0;
    GLint largestCube = 0;
    {
        PRenderContextLock lock;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest2D);
        glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest3D);
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &largestCube);
    }
    PlinthTest::PrintCapture capture;
    PTexture2D texture;
    texture.m_format = Format(TEXTURE_FORMAT_RGBA8);
    texture.m_textureFlags = 0;
    texture.m_width = 1;
    // One past the driver's 2-D limit.
    texture.m_height = uint32_t(largest2D) + 1;
    EXPECT_EQ(texture.bind(), PE_NO_ERROR);
    EXPECT_EQ(texture.getGLName(0), 0u);
    // updateBinding refuses with PE_OUT_OF_RANGE and makes no object.
    EXPECT_EQ(texture.updateBinding(), PE_OUT_OF_RANGE);
    EXPECT_NE(std::string(PError::GetLastError()).find("is more than GL allows"),
              std::string::npos);
    texture.m_height = 1598834519;  // what a damaged file gave
    EXPECT_EQ(texture.updateBinding(), PE_OUT_OF_RANGE);

    PTexture3D volume;
    volume.m_format = Format(TEXTURE_FORMAT_RGBA8);
    volume.m_width = volume.m_height = 1;
    volume.m_depth = uint32_t(largest3D) + 1;
    // The same check holds for the 3-D depth and the cube-map size, each against its own limit.
    EXPECT_EQ(volume.updateBinding(), PE_OUT_OF_RANGE);
    EXPECT_EQ(volume.getGLName(0), 0u);

    PTextureCubeMap cube;
    cube.m_format = Format(TEXTURE_FORMAT_RGBA8);
    cube.m_size = uint32_t(largestCube) + 1;
    EXPECT_EQ(cube.updateBinding(), PE_OUT_OF_RANGE);
    EXPECT_EQ(cube.getGLName(0), 0u);

    // The limit itself is allowed.
    texture.m_height = uint32_t(largest2D);
    EXPECT_EQ(texture.updateBinding(), PE_NO_ERROR);
    EXPECT_NE(texture.getGLName(0), 0u);
    // Frees the object made at the limit.
    texture.releaseBinding();
}

TEST_F(TextureGLTest, UpdateBindingRefusesAnInvalidKindOrNoTarget)
{
    PlinthTest::PrintCapture capture;
    PTexture2D texture;
    ASSERT_EQ(texture.setDimensions(4, 4, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    // setDimensions alone chooses no target, so updateBinding without a prior bind reports an
    // unknown format or target.
    EXPECT_EQ(texture.updateBinding(), PE_UNKNOWN_ERROR);
    EXPECT_NE(std::string(PError::GetLastError()).find("Unknown texture format or target."),
              std::string::npos);

    // Kind 44 lies past UNKNOWN's 43. Even with a valid size, the cube map refuses it and creates
    // nothing.
    PTextureFormatGL invalid("INVALID", 44, 0x78, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, 4);
    PTextureCubeMap cube;
    cube.m_format = &invalid;
    cube.m_size = 4;
    EXPECT_EQ(cube.updateBinding(), PE_UNKNOWN_ERROR);
    EXPECT_EQ(cube.getGLName(0), 0u);
}

// ---------------------------------------------------------------------------
// Compressed levels, seen through the compressed entry points

struct CompressedCall
{
    GLenum target;
    GLint level;
    GLenum format;
    GLsizei width, height, depth;
    GLsizei size;
    // Defaulted equality lets whole lists of calls be compared with EXPECT_EQ.
    bool operator==(const CompressedCall&) const = default;
};
// Global because the recorders replace GL entry points as plain function pointers and cannot
// capture state.
std::vector<CompressedCall> s_compressedCalls;

void APIENTRY RecordCompressed2D(GLenum target, GLint level, GLenum format, GLsizei width,
                                 GLsizei height, GLint, GLsizei size, const void*)
{
    // 2-D calls are recorded with depth 1; the border and the data are ignored.
    s_compressedCalls.push_back({target, level, format, width, height, 1, size});
}
void APIENTRY RecordCompressed3D(GLenum target, GLint level, GLenum format, GLsizei width,
                                 GLsizei height, GLsizei depth, GLint, GLsizei size, const void*)
{
    s_compressedCalls.push_back({target, level, format, width, height, depth, size});
}
void APIENTRY RecordCompressedSub3D(GLenum target, GLint level, GLint, GLint, GLint, GLsizei width,
                                    GLsizei height, GLsizei depth, GLenum format, GLsizei size,
                                    const void*)
{
    // Offsets and data are ignored; only the region and the byte size are kept.
    s_compressedCalls.push_back({target, level, format, width, height, depth, size});
}

class CompressedTextureTest : public TextureGLTest
{
protected:
    // After the fixture's set-up, which loads the entry points.
    void SetUp() override
    {
        TextureGLTest::SetUp();
        // Emptied so calls from an earlier test are not counted.
        s_compressedCalls.clear();
        PCoreGLFunctions& gl = g_coreGLFunctions;
        // The swaps put the recorders in place of the loaded entry points. They are held as
        // members, so they last for the whole test.
        m_swap2D = std::make_unique<Swap2D>(gl.glCompressedTexImage2D, &RecordCompressed2D);
        m_swap3D = std::make_unique<Swap3D>(gl.glCompressedTexImage3D, &RecordCompressed3D);
        m_swapSub3D =
            std::make_unique<SwapSub3D>(gl.glCompressedTexSubImage3D, &RecordCompressedSub3D);
    }

    using Swap2D = EntryPointSwap<PFNGLCOMPRESSEDTEXIMAGE2DPROC>;
    using Swap3D = EntryPointSwap<PFNGLCOMPRESSEDTEXIMAGE3DPROC>;
    using SwapSub3D = EntryPointSwap<PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC>;
    std::unique_ptr<Swap2D> m_swap2D;
    std::unique_ptr<Swap3D> m_swap3D;
    std::unique_ptr<SwapSub3D> m_swapSub3D;
};

constexpr GLenum kDXT1 = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;

TEST_F(CompressedTextureTest, Texture2DLevelsRoundUpToWholeBlocks)
{
    PTexture2D odd;
    odd.m_textureFlags = 0;
    ASSERT_EQ(odd.setDimensions(6, 6, Format(TEXTURE_FORMAT_DXT1), 0), PE_NO_ERROR);
    ASSERT_EQ(odd.bind(), PE_NO_ERROR);
    ASSERT_EQ(s_compressedCalls.size(), 1u);
    // 6 rounds up to 8 to make whole 4 x 4 blocks: 8 x 8 texels at 4 bits each are 32 bytes.
    EXPECT_EQ(s_compressedCalls[0], (CompressedCall{GL_TEXTURE_2D, 0, kDXT1, 8, 8, 1, 32}));

    s_compressedCalls.clear();
    PTexture2D chain;
    chain.m_textureFlags = 0;
    ASSERT_EQ(chain.setDimensions(4, 4, Format(TEXTURE_FORMAT_DXT1), 2), PE_NO_ERROR);
    ASSERT_EQ(chain.bind(), PE_NO_ERROR);
    // Count 2 gives levels of 4, 2 and 1. The smaller levels keep their own width and height but
    // still take one whole block: 16 texels at 4 bits, which is 8 bytes.
    const std::vector<CompressedCall> expected = {{GL_TEXTURE_2D, 0, kDXT1, 4, 4, 1, 8},
                                                  {GL_TEXTURE_2D, 1, kDXT1, 2, 2, 1, 8},
                                                  {GL_TEXTURE_2D, 2, kDXT1, 1, 1, 1, 8}};
    EXPECT_EQ(s_compressedCalls, expected);

    // An upload redefines the level the same way.
    s_compressedCalls.clear();
    // Uploading level 0 issues the same call the allocation did.
    chain.uploadLevel(0, 4, 4);
    ASSERT_EQ(s_compressedCalls.size(), 1u);
    EXPECT_EQ(s_compressedCalls[0], expected[0]);
    // DXT5 at 8 bits per pixel: 256 x 256 gives 65536 bytes.
    EXPECT_EQ(
        PTextureUtilsGL::CalculateLevelSize(Format(TEXTURE_FORMAT_DXT5), 256, 256, 1, 256, 256, 1),
        65536u);
    // A dimension of 0 takes the level-0 value.
    EXPECT_EQ(PTextureUtilsGL::CalculateLevelSize(Format(TEXTURE_FORMAT_RGBA8), 0, 2, 0, 8, 8, 3),
              8u * 2 * 4 * 3);
}

TEST_F(CompressedTextureTest, Texture3DIsAllocatedUnroundedButUploadedRounded)
{
    PTexture3D volume;
    volume.m_format = Format(TEXTURE_FORMAT_DXT1);
    volume.m_textureFlags = 0;
    volume.m_width = volume.m_height = volume.m_depth = 6;
    ASSERT_EQ(volume.bind(), PE_NO_ERROR);
    volume.uploadLevel(0, 6, 6, 6);
    // 8 x 8 blocks of 4 bits a texel, six slices deep.
    const std::vector<CompressedCall> expected = {{GL_TEXTURE_3D, 0, kDXT1, 6, 6, 6, 192},
                                                  {GL_TEXTURE_3D, 0, kDXT1, 8, 8, 8, 192}};
    // The allocation passes 6 x 6 x 6 and the upload 8 x 8 x 8, yet both give 192 bytes, counted
    // over the six slices.
    EXPECT_EQ(s_compressedCalls, expected);
}

TEST_F(CompressedTextureTest, CubeMapFacesTakeOneBlockEach)
{
    PTextureCubeMap cube;
    cube.m_format = Format(TEXTURE_FORMAT_DXT1);
    cube.m_size = 2;
    ASSERT_EQ(cube.bind(), PE_NO_ERROR);
    // One allocation per face, six in all.
    ASSERT_EQ(s_compressedCalls.size(), kCubeMapFaceCount);
    for (uint32_t face = 0; face < kCubeMapFaceCount; ++face)
    {
        // Faces come in order from GL_TEXTURE_CUBE_MAP_POSITIVE_X, each 2 x 2 and taking one
        // 8-byte block.
        EXPECT_EQ(s_compressedCalls[face],
                  (CompressedCall{GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, kDXT1, 2, 2, 1, 8}));
    }
}

// ---------------------------------------------------------------------------
// Floating-point textures on a driver without "GL_ATI_texture_float"

class NoFloatTextureTest : public TextureGLTest
{
protected:
    void SetUp() override
    {
        TextureGLTest::SetUp();
        // The flag is saved and restored, so tests after this fixture see the value that
        // entry-point loading found.
        m_savedFlag = g_coreGLFunctions.m_atiTextureFloat;
        g_coreGLFunctions.m_atiTextureFloat = false;
    }
    void TearDown() override
    {
        g_coreGLFunctions.m_atiTextureFloat = m_savedFlag;
        TextureGLTest::TearDown();
    }

    bool m_savedFlag = false;
};

TEST_F(NoFloatTextureTest, FloatTexturesBecomeRectanglesWithoutLevels)
{
    struct Row
    {
        PBuiltInTextureFormat format;
        GLint filter;
    };
    // RGBA32F is filtered nearest and RGBA16F linear.
    const Row rows[] = {{TEXTURE_FORMAT_RGBA32F, GL_NEAREST}, {TEXTURE_FORMAT_RGBA16F, GL_LINEAR}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Format(row.format)->getName());
        PTexture2D texture;
        ASSERT_EQ(texture.setDimensions(8, 4, Format(row.format), 0), PE_NO_ERROR);
        ASSERT_EQ(texture.bind(), PE_NO_ERROR);
        const GLuint name = texture.getGLName(0);
        // Without the extension, the float formats take the rectangle target, with a single 8 x 4
        // level.
        EXPECT_EQ(texture.getTarget(), static_cast<GLenum>(GL_TEXTURE_RECTANGLE_ARB));
        EXPECT_EQ(GetTextureParameter(GL_TEXTURE_RECTANGLE_ARB, name, GL_TEXTURE_MIN_FILTER),
                  row.filter);
        EXPECT_EQ(GetTextureParameter(GL_TEXTURE_RECTANGLE_ARB, name, GL_TEXTURE_MAG_FILTER),
                  row.filter);
        EXPECT_EQ(GetLevelSize(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_RECTANGLE_ARB, name, 0),
                  std::make_pair(8, 4));
        // Nothing GL refused is left for a later check to find.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Fixed-point formats keep GL_TEXTURE_2D.
    PTexture2D fixed;
    ASSERT_EQ(fixed.setDimensions(8, 4, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    ASSERT_EQ(fixed.bind(), PE_NO_ERROR);
    EXPECT_EQ(fixed.getTarget(), static_cast<GLenum>(GL_TEXTURE_2D));
}

TEST_F(NoFloatTextureTest, FloatCubeMapNoticeIsPrintedOncePerProcess)
{
    PlinthTest::PrintCapture capture;
    // Two cube maps in one run, so only the first can print the notice.
    for (int index = 0; index < 2; ++index)
    {
        PTextureCubeMap cube;
        cube.m_format = Format(TEXTURE_FORMAT_RGBA16F);
        cube.m_size = 4;
        ASSERT_EQ(cube.bind(), PE_NO_ERROR);
        EXPECT_NE(cube.getGLName(0), 0u);
    }
    const std::string notice =
        "PTextureUtilsGL::SetupGLDefaultTextureParameters: This hardware does not support "
        "floating point cubemap textures.\n";
    size_t count = 0;
    for (const auto& [level, text] : capture.lines())
    {
        // Counts only information-level lines that match the notice exactly.
        count += level == PRINT_INFORMATION && text == notice ? 1 : 0;
    }
    // Only this test makes such cube maps: its first run in a process sees
    // the notice, a repeated run none.
    static bool s_ranBefore = false;
    EXPECT_EQ(count, s_ranBefore ? 0u : 1u);
    s_ranBefore = true;
}

// ---------------------------------------------------------------------------
// Waiting for the render thread

TEST_F(TextureGLTest, DestructionWaitsForTheLastRecordedDraw)
{
    auto* texture = new PTexture2D;
    ASSERT_EQ(texture->setDimensions(4, 4, Format(TEXTURE_FORMAT_RGBA8), 0), PE_NO_ERROR);
    ASSERT_EQ(texture->bind(), PE_NO_ERROR);
    // A use on the buffer stands for a draw that has been recorded but not yet played back.
    texture->m_buffers[0].addUse();

    // The guard is given up so that the destruction takes the lock as the
    // main thread would, without the test's own hold.
    delete m_guard;
    // Nulled so nothing deletes it again before a new one is made.
    m_guard = nullptr;
    // Atomic because it is written on the playback thread and read on this one.
    std::atomic<bool> drawn{false};
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            std::thread playback(
                [&]
                {
                    // The delay lets the main thread reach the delete while the use is still held.
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    drawn = true;
                    // drawn is set before the use is removed, so a destruction that waited sees it
                    // as true.
                    texture->m_buffers[0].removeUse();
                });
            delete texture;
            EXPECT_TRUE(drawn.load());
            // Joined before the lambda returns, since the thread holds references to the lambda's
            // locals.
            playback.join();
        });
    // The lock is held again for the rest of the fixture.
    m_guard = new PRenderContextLock;
}

}  // namespace
