// The skinning kernels against positions, normals and tangents computed here in
// double precision; the palette set-ups against their matrix products; the
// morph kernels and weights against the blend formulas, exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "DynamicGeometry/PlinthModifierKernels.h"
#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "DynamicGeometry/PlinthModifierNetworkInstance.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthMeshSegment.h"
#include "PlinthError.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;

namespace
{

// Single-precision skinning of values of this size (coordinates up to 10,
// matrix entries up to 2, translations up to 5) agrees with the double result
// to within this much per component.
constexpr double kSkinTolerance = 2e-4;

// Eight matrices of 16 floats, 64 bytes each, in the column order Apply reads. The vertex table's
// bone indices run from 0 to 7 over them.
struct alignas(16) Palette
{
    float columns[8][16];
};

// An affine matrix from a seed: axes in [-2, 2], translation in [-5, 5].
void RandomAffine(std::mt19937& random, float* m)
{
    std::uniform_real_distribution<float> axis(-2.0f, 2.0f);
    std::uniform_real_distribution<float> move(-5.0f, 5.0f);
    for (int c = 0; c < 3; ++c)
    {
        m[4 * c] = axis(random);
        m[4 * c + 1] = axis(random);
        m[4 * c + 2] = axis(random);
        // Entries 3, 7 and 11 are zero and entry 15 is one, so the bottom row is 0 0 0 1 and the
        // matrix is affine.
        m[4 * c + 3] = 0.0f;
    }
    m[12] = move(random);
    m[13] = move(random);
    m[14] = move(random);
    m[15] = 1.0f;
}

struct Vertex
{
    float position[3];
    float normal[3];
    float tangent[3];
    float weights[4];
    // Indices select four palette matrices, and weights scale the position each one gives.
    uint8_t indices[4];
};

// M applied to v in double: columns 0 to 2 (and 3 for a point).
void Apply(const float* m, const float* v, bool point, double* out)
{
    // m is column-major, so m[4*c + r] is row r of column c. The translation column, entries 12 to
    // 14, is added only for points.
    for (int r = 0; r < 3; ++r)
    {
        out[r] = double(m[r]) * v[0] + double(m[4 + r]) * v[1] + double(m[8 + r]) * v[2] +
                 (point ? double(m[12 + r]) : 0.0);
    }
}

struct Expected
{
    double position[3];
    double normal[3];
    double tangent[3];
};

// The position is the sum of the four transformed positions scaled by the weights as given, with
// no normalisation. The normal and tangent turn by the first influence's matrix alone, with no
// weighting. In row 2, for example, the first weight is 0, yet the normal still uses matrix 7.
Expected Reference(const Palette& palette, const Vertex& v)
{
    Expected e = {};
    for (int k = 0; k < 4; ++k)
    {
        double transformed[3];
        Apply(palette.columns[v.indices[k]], v.position, true, transformed);
        for (int r = 0; r < 3; ++r)
        {
            e.position[r] += double(v.weights[k]) * transformed[r];
        }
    }
    Apply(palette.columns[v.indices[0]], v.normal, false, e.normal);
    Apply(palette.columns[v.indices[0]], v.tangent, false, e.tangent);
    return e;
}

// Packed streams of the vertices, each output with 4 bytes of room after it
// holding a sentinel.
struct Streams
{
    // Each output holds three floats per vertex plus one extra float, all set to kSentinel, so a
    // write past the last vertex can be detected.
    explicit Streams(const std::vector<Vertex>& vertices)
    {
        for (const Vertex& v : vertices)
        {
            positions.insert(positions.end(), v.position, v.position + 3);
            normals.insert(normals.end(), v.normal, v.normal + 3);
            tangents.insert(tangents.end(), v.tangent, v.tangent + 3);
            weights.insert(weights.end(), v.weights, v.weights + 4);
            indices.insert(indices.end(), v.indices, v.indices + 4);
        }
        for (std::vector<float>* out : {&outPositions, &outNormals, &outTangents})
        {
            out->assign(3 * vertices.size() + 1, kSentinel);
        }
    }

    static constexpr float kSentinel = -12345.0f;
    std::vector<float> positions, normals, tangents, weights;
    std::vector<uint8_t> indices;
    std::vector<float> outPositions, outNormals, outTangents;
};

// 37 rows: four written by hand, then 33 seeded ones with positions in [-10, 10], normal and
// tangent components in [-1, 1], weights in [0, 1] and indices 0 to 7.
std::vector<Vertex> TableVertices()
{
    // Rows that show one rule each, then seeded rows.
    std::vector<Vertex> rows = {
        // One influence: M[0] applied to the position.
        {{1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0, 0}, {2, 5, 6, 7}},
        // Weights summing to 0.5: no normalisation.
        {{-4, 0.5f, 7}, {0, 1, 0}, {0, 0, 1}, {0.25f, 0.125f, 0.0625f, 0.0625f}, {1, 1, 3, 4}},
        // First weight 0: the normal still turns by M[0].
        {{3, -3, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0.5f, 0.5f, 0}, {7, 0, 1, 2}},
        // Four equal influences of one matrix.
        {{0, 0, 0}, {0.6f, 0.8f, 0}, {0.8f, -0.6f, 0}, {0.25f, 0.25f, 0.25f, 0.25f}, {3, 3, 3, 3}},
    };
    // The fixed seed makes the table the same on every run and every call.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    std::uniform_int_distribution<int> index(0, 7);
    while (rows.size() < 37)
    {
        Vertex v = {};
        for (int i = 0; i < 3; ++i)
        {
            v.position[i] = coordinate(random);
            v.normal[i] = coordinate(random) / 10.0f;
            v.tangent[i] = coordinate(random) / 10.0f;
        }
        for (int k = 0; k < 4; ++k)
        {
            v.weights[k] = weight(random);
            v.indices[k] = uint8_t(index(random));
        }
        rows.push_back(v);
    }
    return rows;
}

Palette TablePalette()
{
    Palette palette;
    // The fixed seed gives the same eight matrices on every call, so separately built palettes
    // hold equal values.
    std::mt19937 random(99);
    for (float* m : palette.columns)
    {
        RandomAffine(random, m);
    }
    return palette;
}

void ExpectNear3(const float* actual, const double* expected, const char* what, size_t row)
{
    for (int r = 0; r < 3; ++r)
    {
        // A failure names the stream, the row and the component.
        EXPECT_NEAR(actual[r], expected[r], kSkinTolerance) << what << " row " << row << " " << r;
    }
}

TEST(ModifierKernelsTest, SkinningMatchesTheDoublePrecisionTable)
{
    const Palette palette = TablePalette();
    const std::vector<Vertex> vertices = TableVertices();
    // Every count from 1 to 9 takes the vector path, the scalar last element
    // or both; 37 is the whole table.
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 37u})
    {
        SCOPED_TRACE(count);
        // Taking the first count rows means the small counts run on the hand-written rows.
        std::vector<Vertex> rows(vertices.begin(), vertices.begin() + count);
        Streams s(rows);
        const void* inputs[] = {s.positions.data(), s.normals.data(), s.tangents.data(),
                                s.weights.data(), s.indices.data()};
        void* outputs[] = {s.outPositions.data(), s.outNormals.data(), s.outTangents.data()};
        // The inputs go in the order positions, normals, tangents, weights, indices, and the
        // outputs in the order positions, normals, tangents.
        skinVerticesNormalsAndTangents(&palette, count, inputs, outputs, nullptr);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const Expected e = Reference(palette, rows[i]);
            ExpectNear3(&s.outPositions[3 * i], e.position, "position", i);
            ExpectNear3(&s.outNormals[3 * i], e.normal, "normal", i);
            ExpectNear3(&s.outTangents[3 * i], e.tangent, "tangent", i);
        }
        // A multiple of 4 writes exactly 12 bytes per element; other counts
        // may use the 4 bytes of room after the last.
        if (count % 4 == 0)
        {
            EXPECT_EQ(s.outPositions[3 * count], Streams::kSentinel);
            EXPECT_EQ(s.outNormals[3 * count], Streams::kSentinel);
            EXPECT_EQ(s.outTangents[3 * count], Streams::kSentinel);
        }
    }
}

// Run on the same vertices and palette, the three kernels must give bit-identical positions, and
// identical normals where two kernels write them. Each kernel gets its own Streams, so no kernel
// reads another's output.
TEST(ModifierKernelsTest, TheThreeSkinningKernelsAgreeOnSharedStreams)
{
    const Palette palette = TablePalette();
    const std::vector<Vertex> vertices = TableVertices();
    const uint32_t count = uint32_t(vertices.size());
    Streams all(vertices);
    const void* allInputs[] = {all.positions.data(), all.normals.data(), all.tangents.data(),
                               all.weights.data(), all.indices.data()};
    void* allOutputs[] = {all.outPositions.data(), all.outNormals.data(), all.outTangents.data()};
    skinVerticesNormalsAndTangents(&palette, count, allInputs, allOutputs, nullptr);

    // This kernel takes the same streams minus tangents: positions, normals, weights, indices.
    Streams normals(vertices);
    const void* normalInputs[] = {normals.positions.data(), normals.normals.data(),
                                  normals.weights.data(), normals.indices.data()};
    void* normalOutputs[] = {normals.outPositions.data(), normals.outNormals.data()};
    skinVerticesAndNormals(&palette, count, normalInputs, normalOutputs, nullptr);

    // Positions only: the inputs are positions, weights and indices.
    Streams positions(vertices);
    const void* positionInputs[] = {positions.positions.data(), positions.weights.data(),
                                    positions.indices.data()};
    void* positionOutputs[] = {positions.outPositions.data()};
    skinVertices(&palette, count, positionInputs, positionOutputs, nullptr);

    // Only three floats per vertex are compared; the sentinel after them is not.
    for (uint32_t f = 0; f < 3 * count; ++f)
    {
        EXPECT_EQ(normals.outPositions[f], all.outPositions[f]) << f;
        EXPECT_EQ(normals.outNormals[f], all.outNormals[f]) << f;
        EXPECT_EQ(positions.outPositions[f], all.outPositions[f]) << f;
    }
}

// A draw of one segment: a mesh with skeleton matrices, world matrices with
// the instance's local-to-world matrix in front, and the segment's bones.
struct SkinnedDraw
{
    SkinnedDraw()
    {
        // Seed 7 fills three skeleton matrices and five world matrices. Bone i takes world[1 +
        // hierarchy index] times skeleton[skeleton index]: bone 0 is world[1] times skeleton 2,
        // bone 1 is world[4] times skeleton 0, and bone 2 is world[2] times skeleton 1.
        std::mt19937 random(7);
        mesh.m_skeletonMatrices.resize(3);
        for (uint32_t i = 0; i < 3; ++i)
        {
            RandomAffine(random, mesh.m_skeletonMatrices[i].m_elements);
        }
        for (PMatrix4& m : world)
        {
            RandomAffine(random, m.m_elements);
        }
        segment.m_skinBones.resize(3);
        const uint16_t remap[3][2] = {{0, 2}, {3, 0}, {1, 1}};
        for (uint32_t i = 0; i < 3; ++i)
        {
            segment.m_skinBones[i].m_hierarchyMatrixIndex = remap[i][0];
            segment.m_skinBones[i].m_skeletonMatrixIndex = remap[i][1];
        }
        // Four pose matrices.
        mesh.m_defaultPose.resize(4);
        context.m_meshInstance = &instance;
        context.m_worldMatrices = world;
        context.m_segment = &segment;
        setup.m_segmentContext = &context;
    }

    PGeometry::PMesh mesh;
    // The instance is built over mesh, which is declared first so that it already exists when
    // instance is constructed.
    PRendering::PMeshInstance instance{&mesh};
    // world[0] is the local-to-world matrix.
    PMatrix4 world[5];
    PGeometry::PMeshSegment segment;
    PRendering::PMeshDrawContext context;
    // Zero-initialised, then pointed at context in the constructor. The set-up functions reach the
    // mesh, segment and matrices through it.
    PModifierSetupContext setup = {};
};

// Called with a null buffer, setupSkinMatrices returns the byte size it would write, 64 per bone,
// so 192 for three bones. With a buffer it writes each bone's product bit for bit.
TEST(ModifierKernelsTest, ThePaletteIsEachBonesWorldTimesSkeletonMatrix)
{
    SkinnedDraw draw;
    Palette palette;
    ASSERT_EQ(setupSkinMatrices(nullptr, &draw.setup), 3u * 64);
    ASSERT_EQ(setupSkinMatrices(&palette, &draw.setup), 3u * 64);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const PGeometry::PSkinBoneRemap& bone = draw.segment.m_skinBones[i];
        PMatrix4 expected;
        draw.world[1 + bone.m_hierarchyMatrixIndex].multiplyAffine(
            draw.mesh.m_skeletonMatrices[bone.m_skeletonMatrixIndex], expected);
        EXPECT_EQ(std::memcmp(palette.columns[i], expected.m_elements, 64), 0) << i;
    }

    // With the identity as local-to-world matrix the local palette is the
    // world one (up to rounding of the inverse, which is exact here).
    draw.world[0] = PMatrix4();
    Palette local;
    ASSERT_EQ(setupSkinMatricesLocal(&local, &draw.setup), 3u * 64);
    for (uint32_t i = 0; i < 3; ++i)
    {
        for (int f = 0; f < 16; ++f)
        {
            EXPECT_FLOAT_EQ(local.columns[i][f], palette.columns[i][f]) << i << " " << f;
        }
    }

    // A segment without bones writes nothing.
    draw.segment.m_skinBones.clear();
    EXPECT_EQ(setupSkinMatrices(&palette, &draw.setup), 0u);
}

// Multiplying each local palette matrix by world[0] must give back the world palette, to within
// 1e-3 for rounding.
TEST(ModifierKernelsTest, TheLocalPaletteUndoesTheInstancesPlacement)
{
    SkinnedDraw draw;
    Palette world;
    Palette local;
    setupSkinMatrices(&world, &draw.setup);
    setupSkinMatricesLocal(&local, &draw.setup);
    // L x local = world, within rounding.
    for (uint32_t i = 0; i < 3; ++i)
    {
        PMatrix4 localMatrix;
        std::memcpy(localMatrix.m_elements, local.columns[i], 64);
        PMatrix4 back;
        draw.world[0].multiplyAffine(localMatrix, back);
        for (int f = 0; f < 16; ++f)
        {
            EXPECT_NEAR(back.m_elements[f], world.columns[i][f], 1e-3) << i << " " << f;
        }
    }
}

// An out-of-range index stands for the identity rather than reading past its array. Bone 1's
// hierarchy index 4 gives the identity times skeleton[0], and bone 2's skeleton index 300 gives
// world[2] times the identity.
TEST(ModifierKernelsTest, BoneIndicesPastTheirArraysGiveTheIdentity)
{
    SkinnedDraw draw;
    draw.segment.m_skinBones[1].m_hierarchyMatrixIndex = 4;   // past the 4 pose matrices
    draw.segment.m_skinBones[2].m_skeletonMatrixIndex = 300;  // past the 3 skeleton matrices
    Palette palette;
    ASSERT_EQ(setupSkinMatrices(&palette, &draw.setup), 3u * 64);
    PMatrix4 expected1;
    PMatrix4().multiplyAffine(draw.mesh.m_skeletonMatrices[0], expected1);
    EXPECT_EQ(std::memcmp(palette.columns[1], expected1.m_elements, 64), 0);
    PMatrix4 expected2;
    draw.world[2].multiplyAffine(PMatrix4(), expected2);
    EXPECT_EQ(std::memcmp(palette.columns[2], expected2.m_elements, 64), 0);
}

// The morph formulas: zero weights dropped, one weight of 1.0 copied, else
// the sum in input order rounded once.
std::vector<float> MorphExpected(const std::vector<float>& weights,
                                 const std::vector<std::vector<float>>& inputs, size_t floats)
{
    // The sum is taken in double and rounded to float once. A lone weight of 1.0 therefore gives
    // back the input exactly, because 1.0 times a float is exact in double.
    std::vector<float> out(floats);
    for (size_t f = 0; f < floats; ++f)
    {
        double sum = 0.0;
        for (size_t j = 0; j < weights.size(); ++j)
        {
            // -0.0f compares equal to 0.0f, so a negative-zero weight is skipped as well.
            if (weights[j] != 0.0f)
            {
                sum += double(weights[j]) * inputs[j][f];
            }
        }
        out[f] = float(sum);
    }
    return out;
}

// Each row runs its kernel over 13 elements of row.floats floats each, from row.inputs random
// streams, and compares every output float exactly with MorphExpected.
TEST(ModifierKernelsTest, MorphKernelsBlendByTheirWeights)
{
    using Kernel = PModifierKernelFunction;
    struct Row
    {
        Kernel kernel;
        uint32_t inputs;
        uint32_t floats;
        std::vector<float> weights;
    };
    const std::vector<Row> rows = {
        // No weight left: zeros. One weight of 1.0: a copy of that input.
        {&morphKernel42, 4, 2, {0, 0, 0, 0}},
        {&morphKernel43, 4, 3, {0, 1, 0, 0}},
        {&morphKernel43, 4, 3, {0, 0.5f, 0, 0}},
        {&morphKernel43, 4, 3, {1, 0, 1, 0}},
        // -0.0 is dropped like 0.0.
        {&morphKernel22, 2, 2, {-0.0f, 0.75f}},
        {&morphKernel32, 3, 2, {0.1f, 0.2f, 0.3f}},
        {&morphKernel23, 2, 3, {1.0f, 1.0f}},
        {&morphKernel33, 3, 3, {0.3f, -1.5f, 2.25f}},
        {&morphKernel24, 2, 4, {0.7f, 0}},
        {&morphKernel34, 3, 4, {0.9f, 0.05f, 0.05f}},
        {&morphKernel44, 4, 4, {0.125f, 0.333f, 0.5f, 1.0f}},
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const Row& row = rows[r];
        // 13 is not a multiple of 4.
        const uint32_t count = 13;
        const size_t floats = size_t(row.floats) * count;
        std::vector<std::vector<float>> streams(row.inputs, std::vector<float>(floats));
        std::vector<const void*> inputs;
        for (std::vector<float>& stream : streams)
        {
            for (float& f : stream)
            {
                f = value(random);
            }
            inputs.push_back(stream.data());
        }
        // The -1.0 fill makes any output float the kernel leaves unwritten fail the comparison,
        // unless its expected value happens to be -1.
        std::vector<float> out(floats, -1.0f);
        void* outputs[] = {out.data()};
        // The weights go in the first argument, in the place where the skinning kernels take the
        // palette.
        row.kernel(row.weights.data(), count, inputs.data(), outputs, nullptr);
        const std::vector<float> expected = MorphExpected(row.weights, streams, floats);
        for (size_t f = 0; f < floats; ++f)
        {
            EXPECT_EQ(out[f], expected[f]) << "row " << r << " float " << f;
        }
    }
}

class MorphWeightsTest : public testing::Test
{
protected:
    // A network of one Morph43 whose inputs are streams 0 to 2 (m_info 1, 3,
    // 0) and, fourth, the output of another modifier.
    MorphWeightsTest()
    {
        network.m_inputs.resize(3);
        const uint32_t info[] = {1, 3, 0};
        for (uint32_t i = 0; i < 3; ++i)
        {
            network.m_inputs[i].m_info = info[i];
        }
        network.m_modifiers.resize(1);
        PModifierAndInputs& entry = network.m_modifiers[0];
        entry.m_modifier = &modifier;
        entry.m_inputs.resize(4);
        for (int32_t j = 0; j < 3; ++j)
        {
            // A source of -1 marks an input fed by network stream m_stream. Input 3 has source 0,
            // the output of another modifier.
            entry.m_inputs[uint32_t(j)].m_source = -1;
            entry.m_inputs[uint32_t(j)].m_stream = j;
        }
        entry.m_inputs[3].m_source = 0;
        instance.m_modifierNetwork = &network;
        context.m_networkInstance = &instance;
    }

    // First a size query with no buffer, expected to return 16 bytes for four floats, then the
    // real call. The -1.0 fill shows that each of the four weights was written.
    std::vector<float> weights()
    {
        EXPECT_EQ(setupMorphWeights(nullptr, &context), 16u);
        std::vector<float> out(4, -1.0f);
        EXPECT_EQ(setupMorphWeights(out.data(), &context), 16u);
        return out;
    }

    PModifierStreamFormat formats[5] = {};
    PModifier modifier{"TestMorph43", &setupMorphWeights, &morphKernel43, 4, 1,
                       formats,       formats + 4};
    PModifierNetwork network;
    PModifierNetworkInstance instance;
    PMorphModifierWeightsUserDataObject userData;
    // m_modifierIndex starts at 0, the network's only modifier.
    PModifierSetupContext context = {};
};

TEST_F(MorphWeightsTest, InputsFedByStreamsTakeTheWeightTheirInfoNames)
{
    userData.m_weights.resize(3);
    userData.m_weights[0] = 0.25f;
    userData.m_weights[1] = 0.5f;
    userData.m_weights[2] = 1.0f;
    instance.m_modifierUserData.resize(1);
    instance.m_modifierUserData[0] = &userData;
    // m_info 1 -> 0.5, m_info 3 (past the weights) -> 0.0, m_info 0 -> 0.25,
    // fed by a modifier -> 1.0.
    EXPECT_EQ(weights(), (std::vector<float>{0.5f, 0.0f, 0.25f, 1.0f}));

    // With no weights left, every stream-fed input points past the end and gets 0.0, while the
    // modifier-fed input stays 1.0.
    userData.m_weights.clear();
    EXPECT_EQ(weights(), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
}

// With no user data object all four weights are 1.0. Only a missing entry prints an error; a null
// entry does not.
TEST_F(MorphWeightsTest, WithoutUserDataEveryWeightIsOne)
{
    // A null entry: no report.
    instance.m_modifierUserData.resize(1);
    instance.m_modifierUserData[0] = nullptr;
    EXPECT_EQ(weights(), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));

    // No entry at all: reported, and still 1.0 each.
    instance.m_modifierUserData.clear();
    // Captures printed messages so that the error report can be checked.
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(weights(), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Modifier ID was out of range"));
}

// Each case returns 0 bytes: a modifier index past the single modifier, a network instance with no
// network, and no network instance at all.
TEST_F(MorphWeightsTest, NothingIsWrittenWithoutANetworkOrPastItsModifiers)
{
    context.m_modifierIndex = 1;
    EXPECT_EQ(setupMorphWeights(nullptr, &context), 0u);
    context.m_modifierIndex = 0;
    instance.m_modifierNetwork = nullptr;
    EXPECT_EQ(setupMorphWeights(nullptr, &context), 0u);
    context.m_networkInstance = nullptr;
    EXPECT_EQ(setupMorphWeights(nullptr, &context), 0u);
}

}  // namespace
