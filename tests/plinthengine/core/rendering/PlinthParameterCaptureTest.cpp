// Parameter capture: node values of a draw written from its matrices and
// skeleton, and a material's values copied with each texture's buffer index
// as it is when the draw is recorded.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthRenderRingBuffer.h"
#include "rendering/PlinthTexture2D.h"
#include "support/PrintCapture.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;

// Fixture that starts the engine once for the whole suite and gives each test a fresh ring buffer
// over zeroed memory, so captures from one test never share ring space with another.
class ParameterCaptureTest : public testing::Test
{
protected:
    // The engine is set up once per suite rather than per test; an assert failure here prints the
    // engine's last error text.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
    }
    static void TearDownTestSuite() { TerminateEngine(); }

    void SetUp() override
    {
        m_memory.assign(4096, 0);
        // The ring is rebuilt over 4096 zero bytes for every test, so each capture below starts
        // from an empty ring.
        ASSERT_EQ(m_ring.initialize(m_memory.data(), uint32_t(m_memory.size()), 1024), PE_NO_ERROR);
    }

    // Definitions of the given ids and data types laid out after the size
    // word.
    static std::vector<PShaderParameterDefinition> Definitions(
        const std::vector<std::pair<uint8_t, uint8_t>>& rows, uint32_t& size)
    {
        std::vector<PShaderParameterDefinition> definitions(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            definitions[i].m_parameterType = rows[i].first;
            definitions[i].m_dataType = rows[i].second;
        }
        // Offsets start at 4 so the first word of a captured buffer can hold the total size, which
        // the first test reads back; `size` receives the end of the layout.
        EXPECT_EQ(LayoutShaderParameters(4, definitions.data(), uint32_t(definitions.size()), &size,
                                         nullptr),
                  PE_NO_ERROR);
        return definitions;
    }
    // Reads the definition's whole slot as floats, byte size divided by four, starting at its
    // buffer offset; a 4x4 matrix slot gives 16 values.
    static std::vector<float> FloatsAt(const uint8_t* buffer, const PShaderParameterDefinition& d)
    {
        std::vector<float> values(d.m_bufferLoc.getByteSize() / 4);
        std::memcpy(values.data(), buffer + d.m_bufferLoc.m_offset, values.size() * 4);
        return values;
    }
    // Flattens a matrix column by column, since getElem takes the column first; this matches how
    // the captured buffers store matrices.
    static std::vector<float> Columns(const Matrix4& matrix)
    {
        std::vector<float> values;
        for (int column = 0; column < 4; ++column)
        {
            for (int row = 0; row < 4; ++row)
            {
                values.push_back(matrix.getElem(column, row));
            }
        }
        return values;
    }

    std::vector<uint8_t> m_memory;
    PRenderRingBuffer m_ring;
};

// Puts the offset in the fourth column, so matrices here transform column vectors, as the expected
// products below assume.
Matrix4 Translation(float x, float y, float z)
{
    Matrix4 matrix = Matrix4::identity();
    matrix.setCol(3, Vector4(x, y, z, 1.0f));
    return matrix;
}

TEST_F(ParameterCaptureTest, NodeValuesComeFromTheDrawsMatrices)
{
    uint32_t size = 0;
    const std::vector<PShaderParameterDefinition> definitions = Definitions(
        {{130, 49}, {133, 49}, {132, 49}, {139, 49}, {129, 3}, {130, 48}, {142, 0}}, size);
    const Matrix4 model = Translation(1.0f, 2.0f, 3.0f);
    PNodeParameterInputs inputs;
    inputs.m_worldMatrix = &model;
    inputs.m_cameraMatrix = Translation(0.0f, 0.0f, 10.0f);
    inputs.m_viewProjectionMatrix = Matrix4::identity();
    inputs.m_viewProjectionMatrix.setCol(0, Vector4(2.0f, 0.0f, 0.0f, 0.0f));
    const Matrix4 skeleton[3] = {Matrix4::identity(), Matrix4::identity(), Matrix4::identity()};
    inputs.m_skeletonMatrices = skeleton;
    inputs.m_skeletonMatrixCount = 3;

    // Allocates `size` bytes from the ring and fills each definition's slot from `inputs`; a
    // non-null result is the start of that allocation.
    const uint8_t* buffer = CaptureNodeParameters(m_ring, size, definitions.data(),
                                                  uint32_t(definitions.size()), inputs);
    ASSERT_NE(buffer, nullptr);
    uint32_t stored = 0;
    // The first four bytes must repeat the layout size, the word reserved by starting the layout
    // at offset 4.
    std::memcpy(&stored, buffer, 4);
    EXPECT_EQ(stored, size);
    EXPECT_EQ(FloatsAt(buffer, definitions[0]), Columns(model));
    // Expected to hold the inverse of the model matrix: the inverse of a pure translation by (1,
    // 2, 3) is a translation by (-1, -2, -3).
    EXPECT_EQ(FloatsAt(buffer, definitions[1]), Columns(Translation(-1.0f, -2.0f, -3.0f)));
    // P doubles x: the axis and the translation.
    Matrix4 expected = Translation(2.0f, 2.0f, 3.0f);
    expected.setCol(0, Vector4(2.0f, 0.0f, 0.0f, 0.0f));
    // Equals view-projection times model. The model's fourth column (1, 2, 3, 1) becomes (2, 2, 3,
    // 1), and its first column (1, 0, 0, 0) becomes (2, 0, 0, 0).
    EXPECT_EQ(FloatsAt(buffer, definitions[2]), Columns(expected));
    EXPECT_EQ(FloatsAt(buffer, definitions[3]), Columns(transpose(model)));
    // The camera at (0, 0, 10) seen from the object at (1, 2, 3).
    EXPECT_EQ(FloatsAt(buffer, definitions[4]), (std::vector<float>{-1, -2, 7, 1}));
    // A 4x3 value: the x, y, z of each column.
    EXPECT_EQ(FloatsAt(buffer, definitions[5]),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}));
    // The single float here equals the skeleton matrix count, 3, given in `inputs`.
    EXPECT_EQ(FloatsAt(buffer, definitions[6]), (std::vector<float>{3.0f}));
}

TEST_F(ParameterCaptureTest, BoneTransformsFillTheSlotAndMarkTheirEnd)
{
    // A slot of ten 4x3 matrices and six remap entries.
    PShaderParameterDefinition bones;
    bones.m_parameterType = 143;
    bones.m_dataType = 48;
    bones.m_arrayElementCount = 10;
    uint32_t size = 0;
    // One 4x3 matrix takes 48 bytes, so ten elements reserve 480 bytes starting at offset 16.
    ASSERT_EQ(LayoutShaderParameters(16, &bones, 1, &size, nullptr), PE_NO_ERROR);
    // Seven world matrices: an identity first, then translations along x by 0 to 5, so each bone
    // can be told apart by its x offset.
    std::vector<Matrix4> world = {Matrix4::identity()};
    for (int i = 0; i < 6; ++i)
    {
        world.push_back(Translation(float(i), 0.0f, 0.0f));
    }
    const Matrix4 skeleton[2] = {Matrix4::identity(), Translation(0.0f, 5.0f, 0.0f)};
    // Six pairs of 16-bit values. Every second value is 1, which selects the skeleton matrix that
    // lifts y by 5, so each written bone should end at (i, 5, 0).
    const uint16_t remap[12] = {0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1};
    PNodeParameterInputs inputs;
    inputs.m_worldMatrixBlock = world.data();
    inputs.m_worldMatrixBlockCount = uint32_t(world.size());
    inputs.m_skeletonMatrices = skeleton;
    inputs.m_skeletonMatrixCount = 2;
    inputs.m_skinBones = remap;
    inputs.m_skinBoneCount = 6;
    const uint8_t* buffer = CaptureNodeParameters(m_ring, size, &bones, 1, inputs);
    ASSERT_NE(buffer, nullptr);
    const std::vector<float> values = FloatsAt(buffer, bones);
    for (int i = 0; i < 6; ++i)
    {
        // Translation (i, 5, 0) in the fourth column's x, y, z.
        EXPECT_EQ(values[size_t(i) * 12 + 9], float(i)) << i;
        EXPECT_EQ(values[size_t(i) * 12 + 10], 5.0f) << i;
    }
    int32_t end = 0;
    // With six of the ten elements filled, the marker -1 sits at the first word of the seventh
    // element, six times 48 bytes into the slot.
    std::memcpy(&end, buffer + bones.m_bufferLoc.m_offset + 6 * 48, 4);
    EXPECT_EQ(end, -1);

    // Another element type is not written, with one warning per run.
    bones.m_dataType = 3;
    PlinthTest::PrintCapture capture;
    CaptureNodeParameters(m_ring, size, &bones, 1, inputs);
    CaptureNodeParameters(m_ring, size, &bones, 1, inputs);
    const std::string printed = capture.all();
    const std::string warning = "Could not process skeleton matrices of unknown PTypeID:3";
    EXPECT_NE(printed.find(warning), std::string::npos);
    // The first and last match of the warning being the same position means two captures printed
    // it exactly once.
    EXPECT_EQ(printed.find(warning), printed.rfind(warning));
}

// A definition of id and data type for light k.
PShaderParameterDefinition LightDefinition(uint8_t id, uint8_t dataType, uint16_t light = 0,
                                           uint16_t arrayCount = 0)
{
    PShaderParameterDefinition definition;
    definition.m_parameterType = id;
    definition.m_dataType = dataType;
    definition.m_arrayElementCount = arrayCount;
    // The light index goes into the top three bits of the 16-bit size field, shifted by 13, so
    // indices 0 to 7 fit.
    definition.m_bufferLoc.m_size = uint16_t(light << 13);
    return definition;
}

TEST_F(ParameterCaptureTest, LightValuesComeFromTheLightsTheDrawNames)
{
    // Entries without a light argument use light 0 through the default; the two 195 entries differ
    // only in light index and read lights 0 and 1.
    std::vector<PShaderParameterDefinition> definitions = {
        LightDefinition(207, 3),    LightDefinition(208, 3),     LightDefinition(195, 3, 0),
        LightDefinition(195, 3, 1), LightDefinition(204, 3, 0),  LightDefinition(202, 3, 0),
        LightDefinition(216, 3, 0), LightDefinition(211, 49, 0), LightDefinition(212, 49, 0),
        LightDefinition(222, 3),    LightDefinition(194, 3, 0)};
    uint32_t size = 0;
    ASSERT_EQ(
        LayoutShaderParameters(4, definitions.data(), uint32_t(definitions.size()), &size, nullptr),
        PE_NO_ERROR);
    // A point light with ranges 1 and 3 at (4, 5, 6) casting one split, and
    // one whose outer range is infinite.
    PMatrix4x3 placed;
    placed.setTranslation({4.0f, 5.0f, 6.0f});
    PCapturedShadowSplit split;
    split.m_splitDistance = 25.0f;
    split.m_shadowTransform = Translation(7.0f, 0.0f, 0.0f);
    PCapturedShadowCaster caster;
    caster.m_splits = &split;
    caster.m_splitCount = 1;
    PCapturedLight point;
    point.m_type = PCapturedLightType::POINT;
    point.m_innerRange = 1.0f;
    point.m_outerRange = 3.0f;
    point.m_intensity = 2.0f;
    point.m_color[0] = 0.5f;
    point.m_transform = &placed;
    point.m_shadowCaster = &caster;
    PCapturedLight sky;
    sky.m_outerRange = FLT_MAX;
    const Matrix4 model = Translation(1.0f, 1.0f, 1.0f);
    PPerDrawParameterInputs inputs;
    inputs.m_lights[0] = &point;
    inputs.m_lights[1] = &sky;
    inputs.m_lightCount = 2;
    inputs.m_worldMatrix = &model;

    PlinthTest::PrintCapture capture;
    const uint8_t* buffer = CapturePerDrawParameters(m_ring, size, 32, definitions.data(),
                                                     uint32_t(definitions.size()), inputs);
    ASSERT_NE(buffer, nullptr);
    // Attenuation 1 at distance 1 and 0 at distance 3 for the point light;
    // the other light type keeps 0 and 1.
    EXPECT_EQ(FloatsAt(buffer, definitions[0]), (std::vector<float>{-0.125f, 0, 0, 0}));
    // With scale -0.125 and bias 1.125, scale times distance squared plus bias gives -0.125 +
    // 1.125 = 1 at distance 1 and -1.125 + 1.125 = 0 at distance 3.
    EXPECT_EQ(FloatsAt(buffer, definitions[1]), (std::vector<float>{1.125f, 1, 1, 1}));
    // For ranges 1 and 3: inner, outer, 1/(3-1) = 0.5, and -1 times 0.5 = -0.5.
    EXPECT_EQ(FloatsAt(buffer, definitions[2]), (std::vector<float>{1, 3, 0.5f, -0.5f}));
    // The light with an infinite outer range comes out with 100000 in place of FLT_MAX and 99999
    // as its inner value.
    EXPECT_EQ(FloatsAt(buffer, definitions[3]),
              (std::vector<float>{99999.0f, 100000.0f, 0.0f, -100000.0f}));
    EXPECT_EQ(FloatsAt(buffer, definitions[4]), (std::vector<float>{4, 5, 6, 1}));
    // The light at (4, 5, 6) seen from the model at (1, 1, 1) gives (3, 4, 5).
    EXPECT_EQ(FloatsAt(buffer, definitions[5]), (std::vector<float>{3, 4, 5, 1}));
    // The caster's one split distance comes first; the three splits it lacks read 100000.
    EXPECT_EQ(FloatsAt(buffer, definitions[6]),
              (std::vector<float>{25.0f, 100000.0f, 100000.0f, 100000.0f}));
    EXPECT_EQ(FloatsAt(buffer, definitions[7]), Columns(Translation(7.0f, 0.0f, 0.0f)));
    // The definition at index 8 asks for split 1 of a caster with only split 0, so the capture
    // warns instead of reading past `m_splits`.
    EXPECT_NE(capture.all().find(
                  "Shadow split transform 1 requested by shader; shadow caster only has 1 splits."),
              std::string::npos);
    EXPECT_EQ(FloatsAt(buffer, definitions[9]), (std::vector<float>{1, 1, 1, 1}));
    // The first value matches red 0.5 times intensity 2.
    EXPECT_EQ(FloatsAt(buffer, definitions[10]), (std::vector<float>{1, 2, 2, 2}));
}

TEST_F(ParameterCaptureTest, WithoutTheLightValuesAreNeutral)
{
    std::vector<PShaderParameterDefinition> definitions = {
        LightDefinition(192, 3, 2), LightDefinition(211, 49, 2), LightDefinition(217, 52, 2),
        LightDefinition(215, 48, 2, 2)};
    uint32_t size = 0;
    ASSERT_EQ(
        LayoutShaderParameters(4, definitions.data(), uint32_t(definitions.size()), &size, nullptr),
        PE_NO_ERROR);
    // Filling with 0xAB means any float that reads as zero or identity below was written by the
    // call, not left from the buffer's initial state.
    std::vector<uint8_t> buffer(size, 0xAB);
    std::memcpy(buffer.data(), &size, 4);
    PPerDrawParameterInputs inputs;
    // Writes straight into the caller's buffer with no ring, and the inputs name no lights, so
    // every slot for light 2 must take its neutral value.
    WritePerDrawParameters(buffer.data(), definitions.data(), uint32_t(definitions.size()), inputs);
    EXPECT_EQ(FloatsAt(buffer.data(), definitions[0]), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(FloatsAt(buffer.data(), definitions[1]), Columns(Matrix4::identity()));
    PShaderParameterCaptureBufferTexture2D map;
    std::memcpy(static_cast<void*>(&map), buffer.data() + definitions[2].m_bufferLoc.m_offset,
                sizeof(map));
    // With no light, the texture slot still gets a well-formed entry: its parameter type is set,
    // and its buffer index, sampler and texture are empty.
    EXPECT_EQ(map.m_parameterType, 66u);
    EXPECT_EQ(map.m_textureBufferIndex, 0u);
    EXPECT_EQ(map.m_samplerState, nullptr);
    EXPECT_EQ(map.m_texture, nullptr);
    const std::vector<float> identity4x3 = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // An array of two 4x3 matrices yields 24 floats, and each half of twelve must be an identity.
    std::vector<float> array = FloatsAt(buffer.data(), definitions[3]);
    EXPECT_EQ(std::vector<float>(array.begin(), array.begin() + 12), identity4x3);
    EXPECT_EQ(std::vector<float>(array.begin() + 12, array.end()), identity4x3);
}

TEST_F(ParameterCaptureTest, AMaterialIsCopiedWithItsTexturesCurrentBuffers)
{
    PEffectVariant variant;
    ASSERT_EQ(variant.m_tweakableShaderParameterDefinitions.resize(3), PE_NO_ERROR);
    variant.m_tweakableShaderParameterDefinitions[0].m_parameterType = 66;
    variant.m_tweakableShaderParameterDefinitions[0].m_name.set("Diffuse");
    variant.m_tweakableShaderParameterDefinitions[1].m_parameterType = 67;
    variant.m_tweakableShaderParameterDefinitions[1].m_name.set("Volume");
    variant.m_tweakableShaderParameterDefinitions[2].m_parameterType = 64;
    variant.m_tweakableShaderParameterDefinitions[2].m_dataType = 3;
    variant.m_tweakableShaderParameterDefinitions[2].m_name.set("Tint");
    uint32_t total = 0;
    ASSERT_EQ(LayoutShaderParameters(kParameterBufferFixedSize,
                                     variant.m_tweakableShaderParameterDefinitions.getElements(), 3,
                                     &total, nullptr),
              PE_NO_ERROR);
    // The material's buffer size is taken from the layout total; it is narrowed to 16 bits.
    variant.m_tweakableParameterBufferSize = uint16_t(total);
    PCluster cluster;
    PParameterBuffer* material = PParameterBuffer::Create(cluster, variant);
    ASSERT_NE(material, nullptr);
    PTexture2D texture;
    // The texture reports buffer index 2, while the material entry below is stored with index 0,
    // so a captured 2 can only come from the texture at capture time.
    texture.m_currentBufferIndex = 2;
    const PShaderParameterCaptureBufferTexture2D diffuse(66, 0, nullptr, &texture);
    ASSERT_EQ(material->setParameterByName("Diffuse", &diffuse), PE_NO_ERROR);
    // An index of 7 with no texture; the capture is expected to write 0 in its place, read back at
    // offset 4 of the entry.
    const PShaderParameterCaptureBufferTexture3D volume(67, 7, nullptr, nullptr);
    ASSERT_EQ(material->setParameterDataByName("Volume", &volume), PE_NO_ERROR);
    const float tint[4] = {1, 2, 3, 4};
    ASSERT_EQ(material->setParameterDataByName("Tint", tint), PE_NO_ERROR);

    // Copies the material's parameter buffer into the ring, refreshing texture entries from their
    // textures as they are now.
    const uint8_t* capture = CaptureMaterialParameters(m_ring, material);
    ASSERT_NE(capture, nullptr);
    const auto& definitions = variant.m_tweakableShaderParameterDefinitions;
    PShaderParameterCaptureBufferTexture2D captured;
    std::memcpy(static_cast<void*>(&captured), capture + definitions[0].m_bufferLoc.m_offset,
                sizeof(captured));
    EXPECT_EQ(captured.m_textureBufferIndex, 2u);
    EXPECT_EQ(captured.m_texture, &texture);
    uint32_t volumeIndex = 99;
    // The 3D entry's buffer index is the 32-bit word 4 bytes into its slot; it starts at 99 so a
    // missing write would show.
    std::memcpy(&volumeIndex, capture + definitions[1].m_bufferLoc.m_offset + 4, 4);
    EXPECT_EQ(volumeIndex, 0u);
    EXPECT_EQ(std::memcmp(capture + definitions[2].m_bufferLoc.m_offset, tint, sizeof(tint)), 0);
    // The material itself is unchanged.
    EXPECT_EQ(static_cast<const PShaderParameterCaptureBufferTexture2D*>(
                  material->getParameterPointerByName("Diffuse"))
                  ->m_textureBufferIndex,
              0u);
    // A null material gives a null capture instead of an allocation.
    EXPECT_EQ(CaptureMaterialParameters(m_ring, nullptr), nullptr);
}

}  // namespace
