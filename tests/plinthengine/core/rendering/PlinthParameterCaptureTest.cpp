// Parameter capture: node values of a draw written from its matrices and
// skeleton, and a material's values copied with each texture's buffer index
// as it is when the draw is recorded.
#include <gtest/gtest.h>

#include <cstring>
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

class ParameterCaptureTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
    }
    static void TearDownTestSuite() { TerminateEngine(); }

    void SetUp() override
    {
        m_memory.assign(4096, 0);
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
        EXPECT_EQ(LayoutShaderParameters(4, definitions.data(), uint32_t(definitions.size()), &size,
                                         nullptr),
                  PE_NO_ERROR);
        return definitions;
    }
    static std::vector<float> FloatsAt(const uint8_t* buffer, const PShaderParameterDefinition& d)
    {
        std::vector<float> values(d.m_bufferLoc.getByteSize() / 4);
        std::memcpy(values.data(), buffer + d.m_bufferLoc.m_offset, values.size() * 4);
        return values;
    }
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

    const uint8_t* buffer = CaptureNodeParameters(m_ring, size, definitions.data(),
                                                  uint32_t(definitions.size()), inputs);
    ASSERT_NE(buffer, nullptr);
    uint32_t stored = 0;
    std::memcpy(&stored, buffer, 4);
    EXPECT_EQ(stored, size);
    EXPECT_EQ(FloatsAt(buffer, definitions[0]), Columns(model));
    EXPECT_EQ(FloatsAt(buffer, definitions[1]), Columns(Translation(-1.0f, -2.0f, -3.0f)));
    // P doubles x: the axis and the translation.
    Matrix4 expected = Translation(2.0f, 2.0f, 3.0f);
    expected.setCol(0, Vector4(2.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(FloatsAt(buffer, definitions[2]), Columns(expected));
    EXPECT_EQ(FloatsAt(buffer, definitions[3]), Columns(transpose(model)));
    // The camera at (0, 0, 10) seen from the object at (1, 2, 3).
    EXPECT_EQ(FloatsAt(buffer, definitions[4]), (std::vector<float>{-1, -2, 7, 1}));
    // A 4x3 value: the x, y, z of each column.
    EXPECT_EQ(FloatsAt(buffer, definitions[5]),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}));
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
    ASSERT_EQ(LayoutShaderParameters(16, &bones, 1, &size, nullptr), PE_NO_ERROR);
    std::vector<Matrix4> world = {Matrix4::identity()};
    for (int i = 0; i < 6; ++i)
    {
        world.push_back(Translation(float(i), 0.0f, 0.0f));
    }
    const Matrix4 skeleton[2] = {Matrix4::identity(), Translation(0.0f, 5.0f, 0.0f)};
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
    EXPECT_EQ(printed.find(warning), printed.rfind(warning));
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
    variant.m_tweakableParameterBufferSize = uint16_t(total);
    PCluster cluster;
    PParameterBuffer* material = PParameterBuffer::Create(cluster, variant);
    ASSERT_NE(material, nullptr);
    PTexture2D texture;
    texture.m_currentBufferIndex = 2;
    const PShaderParameterCaptureBufferTexture2D diffuse(66, 0, nullptr, &texture);
    ASSERT_EQ(material->setParameterByName("Diffuse", &diffuse), PE_NO_ERROR);
    const PShaderParameterCaptureBufferTexture3D volume(67, 7, nullptr, nullptr);
    ASSERT_EQ(material->setParameterDataByName("Volume", &volume), PE_NO_ERROR);
    const float tint[4] = {1, 2, 3, 4};
    ASSERT_EQ(material->setParameterDataByName("Tint", tint), PE_NO_ERROR);

    const uint8_t* capture = CaptureMaterialParameters(m_ring, material);
    ASSERT_NE(capture, nullptr);
    const auto& definitions = variant.m_tweakableShaderParameterDefinitions;
    PShaderParameterCaptureBufferTexture2D captured;
    std::memcpy(static_cast<void*>(&captured), capture + definitions[0].m_bufferLoc.m_offset,
                sizeof(captured));
    EXPECT_EQ(captured.m_textureBufferIndex, 2u);
    EXPECT_EQ(captured.m_texture, &texture);
    uint32_t volumeIndex = 99;
    std::memcpy(&volumeIndex, capture + definitions[1].m_bufferLoc.m_offset + 4, 4);
    EXPECT_EQ(volumeIndex, 0u);
    EXPECT_EQ(std::memcmp(capture + definitions[2].m_bufferLoc.m_offset, tint, sizeof(tint)), 0);
    // The material itself is unchanged.
    EXPECT_EQ(static_cast<const PShaderParameterCaptureBufferTexture2D*>(
                  material->getParameterPointerByName("Diffuse"))
                  ->m_textureBufferIndex,
              0u);
    EXPECT_EQ(CaptureMaterialParameters(m_ring, nullptr), nullptr);
}

}  // namespace
