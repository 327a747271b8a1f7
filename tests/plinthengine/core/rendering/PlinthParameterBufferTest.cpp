// Shader parameter layout and parameter buffers: the offsets and sizes a set
// of definitions is given, values set by definition and by name, and a
// buffer loaded from an asset file holding the same values as one built in
// code, with hostile files refused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ParameterBufferFiles.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthChildClassVisitor.h"
#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthShaderStreamDefinition.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using namespace PlinthTest::AssetFile;
namespace Format = PSerialization::PBinary::PInternal;

// The parts of a definition these tests set; MakeDefinitions leaves everything else at the
// definition's defaults.
struct DefinitionSpec
{
    uint8_t parameterType;
    uint8_t dataType;
    uint16_t arrayCount = 0;
    const char* name = "";
};

// One definition per spec, in spec order; buffer locations stay at their defaults until
// LayoutShaderParameters assigns them.
std::vector<PShaderParameterDefinition> MakeDefinitions(const std::vector<DefinitionSpec>& specs)
{
    std::vector<PShaderParameterDefinition> definitions(specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
    {
        definitions[i].m_parameterType = specs[i].parameterType;
        definitions[i].m_dataType = specs[i].dataType;
        definitions[i].m_arrayElementCount = specs[i].arrayCount;
        definitions[i].m_name.set(specs[i].name);
    }
    return definitions;
}

// Plain data of a PTypeID: code 64 ("constant").
DefinitionSpec Data(uint8_t dataType, uint16_t arrayCount = 0, const char* name = "")
{
    return {64, dataType, arrayCount, name};
}
// Object parameters carry data type 52, the same data type a default definition has.
DefinitionSpec Object(uint8_t parameterType, const char* name = "")
{
    return {parameterType, 52, 0, name};
}

// Size of one texture, sampler or buffer record in the layout cases: 8 bytes plus two native
// pointers, 24 with 8-byte pointers and 16 with 4-byte ones.
constexpr uint32_t kRecord = 8 + 2 * sizeof(void*);

// One layout row: start is the first free offset, offsets and sizes are expected per definition in
// definition order, and total is the end of the laid out part.
struct LayoutCase
{
    const char* what;
    uint32_t start;
    std::vector<DefinitionSpec> definitions;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> sizes;
    uint32_t total;
};

// clang-format off
const LayoutCase kLayoutCases[] = {
    // Scalars and vectors: the smaller values fill the gap before an aligned one.
    {"float, float4, float from 8", 8, {Data(0), Data(3), Data(0)}, {12, 16, 8}, {4, 16, 4}, 32},
    {"float3 has alignment 4", 8, {Data(2), Data(3)}, {32, 16}, {12, 16}, 44},
    {"ushort3 has alignment 2", 4, {Data(6), Data(48)}, {4, 16}, {6, 48}, 64},
    {"size 0 takes no room", 8, {{70, 52}, Data(0)}, {12, 8}, {0, 4}, 12},
    // Matrices and arrays: an array keeps its element's alignment.
    {"4x4 matrices, array of 4", 8, {Data(0), Data(49, 4)}, {8, 16}, {4, 256}, 272},
    {"4x3 matrix and float2 array", 4, {Data(48), Data(1, 3)}, {16, 64}, {48, 24}, 88},
    // Textures, samplers and buffers are records of native pointers.
    {"texture, sampler, float2", 4, {Object(66), Object(71), Data(1)},
     {8 + kRecord, 8, 8 + 2 * kRecord}, {kRecord, kRecord, 8}, 16 + 2 * kRecord},
    {"3-D, cube, constant and structured buffers", 8,
     {Object(67), Object(68), Object(74), Object(72)},
     {8 + 3 * kRecord, 8 + 2 * kRecord, 8 + kRecord, 8}, {kRecord, kRecord, kRecord, kRecord},
     8 + 4 * kRecord},
    {"nothing", 12, {}, {}, {}, 12},
};
// clang-format on

class ParameterClassesTest : public testing::Test
{
protected:
    // The engine starts once per test suite, for this suite and for ParameterBufferTest, which
    // derives from it, and stops after the suite's last test.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
    }
    static void TearDownTestSuite() { TerminateEngine(); }
};

// For each row, lays the definitions out from row.start and checks every definition's offset and
// size and the returned total; the empty row expects the total to equal its start of 12.
TEST_F(ParameterClassesTest, LayoutGivesEachSetItsOffsetsAndSizes)
{
    // In the first row the two floats fill bytes 8 to 16 ahead of the float4 at 16, so the total
    // is 16 + 16 = 32.
    for (const LayoutCase& row : kLayoutCases)
    {
        // SCOPED_TRACE names the row in every failure reported inside the loop.
        SCOPED_TRACE(row.what);
        std::vector<PShaderParameterDefinition> definitions = MakeDefinitions(row.definitions);
        uint32_t total = 0;
        ASSERT_EQ(LayoutShaderParameters(row.start, definitions.data(),
                                         uint32_t(definitions.size()), &total, nullptr),
                  PE_NO_ERROR);
        EXPECT_EQ(total, row.total);
        for (size_t i = 0; i < definitions.size(); ++i)
        {
            EXPECT_EQ(definitions[i].m_bufferLoc.m_offset, row.offsets[i]) << "definition " << i;
            EXPECT_EQ(definitions[i].m_bufferLoc.m_size, row.sizes[i]) << "definition " << i;
        }
    }
}

TEST_F(ParameterClassesTest, LayoutKeepsFlagBitsAndRefusesMissingDefinitions)
{
    std::vector<PShaderParameterDefinition> definitions = MakeDefinitions({Data(3), Data(0)});
    // Bits above the size bits are set by hand, together with a stale size of 7.
    definitions[0].m_bufferLoc.m_size = 0xA000 | 7;
    uint32_t total = 0;
    ASSERT_EQ(LayoutShaderParameters(4, definitions.data(), 2, &total, nullptr), PE_NO_ERROR);
    // Layout rewrites only the size bits: 0xA000 stays, the float4's 16 replaces 7, and
    // getByteSize reads back 16 without the flags.
    EXPECT_EQ(definitions[0].m_bufferLoc.m_size, 0xA000 | 16);
    EXPECT_EQ(definitions[0].m_bufferLoc.getByteSize(), 16u);
    EXPECT_EQ(LayoutShaderParameters(4, nullptr, 2, &total, nullptr), PE_NULL_POINTER);
    // A value too large for the 13 size bits is refused, not truncated.
    std::vector<PShaderParameterDefinition> huge = MakeDefinitions({Data(49, 200)});
    PlinthTest::PrintCapture capture;
    // Two hundred 4x4 matrices of 64 bytes each need 12800 bytes, above the 8191 that 13 bits
    // hold; the capture keeps the printed report out of the test output.
    EXPECT_EQ(LayoutShaderParameters(4, huge.data(), 1, &total, nullptr), PE_OUT_OF_RANGE);
}

// A bare definition has parameter type 70 and data type 52, the texture base record 255, and each
// capture record class its own code.
TEST_F(ParameterClassesTest, DefaultsAndClassesAreThoseOfTheirKinds)
{
    const PShaderParameterDefinition definition;
    EXPECT_EQ(definition.m_parameterType, 70);
    EXPECT_EQ(definition.m_dataType, 52);
    EXPECT_EQ(PShaderParameterCaptureBufferTextureBase().m_parameterType, 255u);
    EXPECT_EQ(PShaderParameterCaptureBufferTexture2D().m_parameterType, 66u);
    EXPECT_EQ(PShaderParameterCaptureBufferSampler().m_parameterType, 71u);
    EXPECT_EQ(PShaderParameterCaptureConstantBuffer().m_parameterType, 74u);
    // The parameter buffer's class is a header class without a default constructor, and its base
    // class is abstract.
    PClassDescriptor* header = PParameterBuffer::GetClassDescriptor();
    EXPECT_NE(header->m_descriptorFlags & PCLASS_FLAG_HEADER, 0u);
    EXPECT_NE(header->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR, 0u);
    EXPECT_TRUE(PParameterBufferBase::GetClassDescriptor()->isAbstract());
    EXPECT_EQ(PShaderParameterCaptureBufferLocationType::GetClassDescriptor()->m_parent,
              PShaderParameterCaptureBufferLocation::GetClassDescriptor());
    EXPECT_EQ(PShaderParameterCaptureBufferLocationSize::GetClassDescriptor()->m_parent,
              PShaderParameterCaptureBufferLocation::GetClassDescriptor());
    // GetCaptureRecordClass maps a record code to its class; code 3 maps to none.
    EXPECT_EQ(GetCaptureRecordClass(218),
              PShaderParameterCaptureBufferTexture2D::GetClassDescriptor());
    EXPECT_EQ(GetCaptureRecordClass(19),
              PShaderParameterCaptureBufferRWStructuredBuffer::GetClassDescriptor());
    EXPECT_EQ(GetCaptureRecordClass(145),
              PShaderParameterCaptureConstantBuffer::GetClassDescriptor());
    EXPECT_EQ(GetCaptureRecordClass(3), nullptr);
}

// Checks the reflected members of PShaderStreamDefinition in the order the class descriptor lists
// them.
TEST_F(ParameterClassesTest, ProgramStreamsAndParametersAreDescribed)
{
    PNamespace* global = PNamespace::GetGlobalNamespace();
    PClassDescriptor* stream = global->findClass("PShaderStreamDefinition");
    ASSERT_NE(stream, nullptr);
    std::vector<std::string> members;
    // Walks the descriptor's member list from first to end, collecting each member's name.
    for (auto* e = stream->m_dataMembers.first(); e != stream->m_dataMembers.end(); e = e->next())
    {
        members.push_back(e->get()->m_name);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"m_name", "m_dataType", "m_renderType",
                                                 "m_bufferLoc", "m_nameHash", "m_index"}));
    EXPECT_NE(global->findClass("PShaderProgramParamsAndStreams"), nullptr);
    EXPECT_NE(global->findClass("PArray<PShaderStreamDefinition>"), nullptr);

    // New definitions are zero with data type 52; a copy owns its names.
    PShaderProgramParamsAndStreams program;
    // resizeWithPreserve keeps element 0's name and index across the second resize, and the new
    // elements start at their defaults.
    ASSERT_EQ(program.m_streamDefinitions.resizeWithPreserve(2), PE_NO_ERROR);
    program.m_streamDefinitions[0].m_name.set("ST");
    program.m_streamDefinitions[0].m_index = 1;
    ASSERT_EQ(program.m_streamDefinitions.resizeWithPreserve(3), PE_NO_ERROR);
    EXPECT_STREQ(program.m_streamDefinitions[0].m_name.c_str(), "ST");
    EXPECT_EQ(program.m_streamDefinitions[2].m_dataType, 52);
    EXPECT_EQ(program.m_streamDefinitions[2].m_renderType, nullptr);
    EXPECT_EQ(program.m_streamDefinitions[2].m_bufferLoc.m_offset, 0);
    // Copying the program copies its stream definitions; the name texts lie at different addresses
    // but read the same.
    const PShaderProgramParamsAndStreams copy = program;
    EXPECT_NE(copy.m_streamDefinitions[0].m_name.c_str(),
              program.m_streamDefinitions[0].m_name.c_str());
    EXPECT_STREQ(copy.m_streamDefinitions[0].m_name.c_str(), "ST");
}

// A variant whose tweakable parameters are a colour, a matrix, an array of
// weights, a texture, a sampler and a constant buffer, laid out after the
// buffer's own fields.
const std::vector<DefinitionSpec> kVariantParameters = {
    Data(3, 0, "Tint"),
    Data(49, 0, "World"),
    Data(0, 3, "Weights"),
    Object(66, "TextureSampler"),
    Object(71, "LinearClampSampler"),
    Object(74, "Constants"),
};
// Index of the Constants entry in kVariantParameters; ExpectedValues uses it to find the
// constant-buffer record.
constexpr uint32_t kConstantsParameter = 5;

// Fills a variant with the specs' definitions and lays them out from kParameterBufferFixedSize, so
// values follow the buffer's own fields; the block size is the laid out end rounded up to a
// multiple of 16.
void BuildVariant(PEffectVariant& variant, const std::vector<DefinitionSpec>& specs)
{
    std::vector<PShaderParameterDefinition> definitions = MakeDefinitions(specs);
    ASSERT_EQ(variant.m_tweakableShaderParameterDefinitions.resize(uint32_t(definitions.size())),
              PE_NO_ERROR);
    for (size_t i = 0; i < definitions.size(); ++i)
    {
        // Copies each definition into the variant's array; the layout then writes offsets into the
        // variant's copies, not into the local vector.
        variant.m_tweakableShaderParameterDefinitions[uint32_t(i)] = definitions[i];
    }
    uint32_t total = 0;
    ASSERT_EQ(LayoutShaderParameters(kParameterBufferFixedSize,
                                     variant.m_tweakableShaderParameterDefinitions.getElements(),
                                     uint32_t(definitions.size()), &total, nullptr),
              PE_NO_ERROR);
    // For example an end of 100 gives (100 + 15) / 16 * 16 = 112, while an end already a multiple
    // of 16 is kept.
    variant.m_tweakableParameterBufferSize = uint16_t((total + 15) / 16 * 16);
}

const float kTint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
const float kWeights[3] = {1.5f, -2.0f, 1e-3f};

// Sixteen distinct values, i * 0.5 - 3 for i from 0 to 15, running from -3 to 4.5, so a misplaced
// element shows.
std::vector<float> WorldMatrix()
{
    std::vector<float> matrix(16);
    for (size_t i = 0; i < matrix.size(); ++i)
    {
        matrix[i] = float(i) * 0.5f - 3.0f;
    }
    return matrix;
}

// A function-local static, so the pointer stored in every built buffer's constant-buffer record
// stays valid across tests.
PConstantBuffer& CodeConstants()
{
    static PConstantBuffer s_constants;
    return s_constants;
}

// The values every buffer of these tests holds; the texture record names no
// objects, the constant-buffer record one.
void SetValues(PParameterBuffer& buffer)
{
    // A record of type 74, matching Object(74), pointing at the code's constant buffer.
    const PShaderParameterCaptureConstantBuffer constants(74, 0, nullptr, &CodeConstants());
    ASSERT_EQ(buffer.setParameterDataByName("Constants", &constants), PE_NO_ERROR);
    ASSERT_EQ(buffer.setParameterDataByName("Tint", kTint), PE_NO_ERROR);
    // The temporary vector lives until the end of the full expression, so its data pointer is
    // valid for the whole call.
    ASSERT_EQ(buffer.setParameterDataByName("World", WorldMatrix().data()), PE_NO_ERROR);
    ASSERT_EQ(buffer.setParameterDataByName("Weights", kWeights), PE_NO_ERROR);
    // Type 66 matches Object(66).
    const PShaderParameterCaptureBufferTexture2D texture(66, 2, nullptr, nullptr);
    ASSERT_EQ(buffer.setParameterByName("TextureSampler", &texture), PE_NO_ERROR);
    // The cast picks the sampler-state overload of setParameterByName, setting the sampler to
    // null.
    ASSERT_EQ(
        buffer.setParameterByName("LinearClampSampler", static_cast<const PSamplerState*>(nullptr)),
        PE_NO_ERROR);
}

// The values part of a buffer: the bytes of the object itself from the end of its fixed fields up
// to m_parameterBufferSize, so that size must be at least kParameterBufferFixedSize.
std::vector<uint8_t> BlockBytes(const PParameterBuffer& buffer)
{
    const uint8_t* block = reinterpret_cast<const uint8_t*>(&buffer);
    return {block + kParameterBufferFixedSize, block + buffer.m_parameterBufferSize};
}

class ParameterBufferTest : public ParameterClassesTest
{
protected:
    // Each test gets a fresh variant laid out from kVariantParameters.
    void SetUp() override { BuildVariant(m_variant, kVariantParameters); }

    // The cluster's buffers borrow the variant's definitions: it goes first.
    PEffectVariant m_variant;
    // Declared after m_variant and so destroyed before it, together with every buffer created in
    // it.
    PCluster m_cluster;
};

TEST_F(ParameterBufferTest, ValuesAreSetByDefinitionAndByName)
{
    // Create places the buffer in the cluster and takes the variant's block size and a borrowed
    // view of its definitions, not a copy.
    PParameterBuffer* buffer = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(buffer, nullptr) << PError::GetLastError();
    EXPECT_EQ(buffer->m_parameterBufferSize, m_variant.m_tweakableParameterBufferSize);
    EXPECT_EQ(buffer->m_effectVariant, &m_variant);
    EXPECT_TRUE(buffer->m_tweakableShaderParameterDefinitions.isBorrowed());
    EXPECT_EQ(buffer->m_tweakableShaderParameterDefinitions.getElements(),
              m_variant.m_tweakableShaderParameterDefinitions.getElements());
    SetValues(*buffer);

    // Name lookup gives a pointer into the block at the definition's offset; the tint reads back
    // byte for byte.
    const float* tint = static_cast<const float*>(buffer->getParameterPointerByName("Tint"));
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(std::memcmp(tint, kTint, sizeof(kTint)), 0);
    const auto* sampler = static_cast<const PShaderParameterCaptureBufferSampler*>(
        buffer->getParameterPointerByName("LinearClampSampler"));
    ASSERT_NE(sampler, nullptr);
    // The sampler record carries its type code 71 and the null state SetValues gave it.
    EXPECT_EQ(sampler->m_parameterType, 71u);
    EXPECT_EQ(sampler->m_samplerState, nullptr);

    // An unknown name is an error and writes nothing.
    const std::vector<uint8_t> before = BlockBytes(*buffer);
    {
        PlinthTest::PrintCapture capture;
        // The misspelt name appears in the printed report, and a null name is treated as not found
        // too.
        EXPECT_EQ(buffer->setParameterDataByName("Tnit", kWeights), PE_NOT_FOUND);
        EXPECT_NE(capture.all().find("Tnit"), std::string::npos);
        EXPECT_EQ(buffer->setParameterDataByName(nullptr, kWeights), PE_NOT_FOUND);
    }
    EXPECT_EQ(buffer->getParameterPointerByName("Tnit"), nullptr);
    // Comparing with the bytes taken before shows neither failed call wrote into the block.
    EXPECT_EQ(BlockBytes(*buffer), before);
}

// A walk's visitor: the runs it was told of, with their destinations when it
// takes them, a mapping of the definitions array when it has one.
class WalkRecorder final : public PIChildClassVisitor, public PIAddressMapping
{
public:
    // One reported run: where it starts, how many elements of which type, and where it is to go,
    // null when it came through visit.
    struct Run
    {
        uint8_t* first;
        uint32_t count;
        PType* type;
        uint8_t* destination;
    };

    // Records a run without a destination.
    void visit(void* firstChild, uint32_t count, PType* childType, uint32_t) override
    {
        m_runs.push_back({static_cast<uint8_t*>(firstChild), count, childType, nullptr});
    }
    void visitMapped(void* firstChild, uint32_t count, PType* childType, uint32_t flags,
                     void* destination) override
    {
        // Without destinations the base class handles the run; the plain walk in the test still
        // records every run, through visit.
        if (!m_takesDestinations)
        {
            PIChildClassVisitor::visitMapped(firstChild, count, childType, flags, destination);
            return;
        }
        m_runs.push_back({static_cast<uint8_t*>(firstChild), count, childType,
                          static_cast<uint8_t*>(destination)});
    }
    // True makes the walk report nothing, as the declining walk shows.
    bool declinesChildren() const override { return m_declines; }
    // Offers itself as a mapping only once m_mapped is set, so the other recorders walk without
    // one.
    const PIAddressMapping* getAddressMapping() const override
    {
        return m_mapped != nullptr ? this : nullptr;
    }
    // Maps only the one address it was given, reporting the class and element count of the
    // replacement array; every other address has no mapping.
    void* mapAddress(const void* address, PClassDescriptor** objectClass,
                     uint32_t* count) const override
    {
        if (address != m_mappedFrom)
        {
            return nullptr;
        }
        *objectClass = m_mappedClass;
        *count = m_mappedCount;
        return m_mapped;
    }

    bool m_takesDestinations = true;
    bool m_declines = false;
    const void* m_mappedFrom = nullptr;
    void* m_mapped = nullptr;
    // By default the mapped array claims the definitions' class; the wrong-class walk changes it.
    PClassDescriptor* m_mappedClass = PShaderParameterDefinition::GetClassDescriptor();
    uint32_t m_mappedCount = 0;
    std::vector<Run> m_runs;
};

// Walks the buffer's values with a plain, a declining, an unmapped and a mapped recorder, plus a
// mapped copy whose array claims the wrong class.
TEST_F(ParameterBufferTest, TheValuesWalkIsDeclinedOrMappedToAnotherLayout)
{
    PParameterBuffer* buffer = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(buffer, nullptr);
    uint8_t* block = reinterpret_cast<uint8_t*>(buffer);
    const auto& definitions = m_variant.m_tweakableShaderParameterDefinitions;
    // Expected runs in definition order: the tint as 4 floats, the world matrix as 16, the weights
    // as 3, then one record each for the texture, the sampler and the constant buffer.
    const std::vector<std::pair<PType*, uint32_t>> expected = {
        {PGetType<float>(), 4},
        {PGetType<float>(), 16},
        {PGetType<float>(), 3},
        {PShaderParameterCaptureBufferTexture2D::GetClassDescriptor(), 1},
        {PShaderParameterCaptureBufferSampler::GetClassDescriptor(), 1},
        {PShaderParameterCaptureConstantBuffer::GetClassDescriptor(), 1},
    };
    PClassDescriptor* descriptor = PParameterBuffer::GetClassDescriptor();

    // A visitor without destinations takes each run as it lies.
    WalkRecorder plain;
    plain.m_takesDestinations = false;
    descriptor->visitChildren(buffer, &plain);
    ASSERT_EQ(plain.m_runs.size(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i)
    {
        // Each run starts at its definition's offset within the buffer object.
        EXPECT_EQ(plain.m_runs[i].first, block + definitions[i].m_bufferLoc.m_offset) << i;
        EXPECT_EQ(plain.m_runs[i].type, expected[i].first) << i;
        EXPECT_EQ(plain.m_runs[i].count, expected[i].second) << i;
    }

    WalkRecorder declining;
    declining.m_declines = true;
    descriptor->visitChildren(buffer, &declining);
    EXPECT_TRUE(declining.m_runs.empty());

    // Without a mapping each value is its own destination.
    WalkRecorder unmapped;
    descriptor->visitChildren(buffer, &unmapped);
    ASSERT_EQ(unmapped.m_runs.size(), expected.size());
    // With no mapping the weights run's destination is its own first element.
    EXPECT_EQ(unmapped.m_runs[2].destination, unmapped.m_runs[2].first);

    // Another layout of the same definitions, laid out after a larger fixed
    // part: each destination lies at the other definition's offset. Its
    // array is shorter, so the last value maps nowhere.
    std::vector<PShaderParameterDefinition> other(
        definitions.getElements(), definitions.getElements() + definitions.getCount());
    uint32_t total = 0;
    // Laid out from 48 bytes further on, every offset differs from the variant's, as the loop
    // below checks.
    ASSERT_EQ(LayoutShaderParameters(kParameterBufferFixedSize + 48, other.data(),
                                     uint32_t(other.size()), &total, nullptr),
              PE_NO_ERROR);
    WalkRecorder mapped;
    // The mapping stands in for the buffer's definitions array, recognised by that member's
    // address.
    mapped.m_mappedFrom = &buffer->m_tweakableShaderParameterDefinitions;
    mapped.m_mapped = other.data();
    // One fewer than the definitions, so the constant-buffer definition has no counterpart and its
    // run is not reported, leaving 5.
    mapped.m_mappedCount = uint32_t(other.size()) - 1;
    descriptor->visitChildren(buffer, &mapped);
    ASSERT_EQ(mapped.m_runs.size(), expected.size() - 1);
    for (uint32_t i = 0; i + 1 < expected.size(); ++i)
    {
        EXPECT_EQ(mapped.m_runs[i].first, block + definitions[i].m_bufferLoc.m_offset) << i;
        EXPECT_EQ(mapped.m_runs[i].destination, block + other[i].m_bufferLoc.m_offset) << i;
        EXPECT_NE(other[i].m_bufferLoc.m_offset, definitions[i].m_bufferLoc.m_offset) << i;
    }

    // An array of another class is no mapping of definitions.
    WalkRecorder wrongClass = mapped;
    wrongClass.m_runs.clear();
    wrongClass.m_mappedClass = PConstantBuffer::GetClassDescriptor();
    descriptor->visitChildren(buffer, &wrongClass);
    // The mapping is ignored: all 6 runs come back, each destined for its own place.
    ASSERT_EQ(wrongClass.m_runs.size(), expected.size());
    EXPECT_EQ(wrongClass.m_runs[1].destination, wrongClass.m_runs[1].first);
}

TEST_F(ParameterBufferTest, SettersRefuseLocationsOutsideTheBlockAndWrongKinds)
{
    PParameterBuffer* buffer = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(buffer, nullptr);
    // Values may lie from kParameterBufferFixedSize up to this end.
    const uint32_t end = buffer->m_parameterBufferSize;
    const std::vector<uint8_t> before = BlockBytes(*buffer);
    PShaderParameterDefinition probe;
    // A 4-byte probe moved to each row's offset in turn.
    probe.m_bufferLoc.m_size = 4;
    const float value = 9.0f;
    struct Row
    {
        uint32_t offset;
        PResult expected;
    };
    // Ending exactly at the block's end is accepted; one byte further and
    // the size word are not.
    for (const Row& row : {Row{end - 4, PE_NO_ERROR}, Row{end - 3, PE_OUT_OF_RANGE},
                           Row{0, PE_OUT_OF_RANGE}, Row{3, PE_OUT_OF_RANGE}})
    {
        probe.m_bufferLoc.m_offset = uint16_t(row.offset);
        // end - 4 ends exactly at the block end and is written; end - 3 runs one byte past it; 0
        // and 3 lie over the fixed fields.
        EXPECT_EQ(buffer->setParameterData(probe, &value), row.expected) << row.offset;
    }
    // A null value pointer is refused even at an offset that was just accepted.
    EXPECT_EQ(buffer->setParameterData(probe, nullptr), PE_NULL_POINTER);

    // A 2-D texture only on a 2-D texture parameter.
    PShaderParameterDefinition volume;
    // Parameter type 67, the 3-D texture kind, placed where the 2-D texture lies in the block.
    volume.m_parameterType = 67;
    volume.m_bufferLoc = buffer->findParameter("TextureSampler")->m_bufferLoc;
    const PShaderParameterCaptureBufferTexture2D texture;
    PlinthTest::PrintCapture capture;
    // setParameter checks the record's kind against the parameter's and prints why it refuses.
    EXPECT_EQ(buffer->setParameter(volume, &texture), PE_INVALID_ARGUMENT);
    EXPECT_NE(capture.all().find("Trying to set a 2D texture on a parameter which does not expect "
                                 "a 2D texture."),
              std::string::npos);
    // setParameterData copies raw bytes without that check, so the same record is accepted and
    // written.
    EXPECT_EQ(buffer->setParameterData(volume, &texture), PE_NO_ERROR);
    // The raw write of 4 bytes at end - 4 is the only change.
    std::vector<uint8_t> after = BlockBytes(*buffer);
    // Both written ranges are blanked in the after bytes and the texture range in the before
    // bytes, so any other changed byte fails the comparison.
    std::memset(after.data() + (end - 4 - kParameterBufferFixedSize), 0, 4);
    std::memset(after.data() + (volume.m_bufferLoc.m_offset - kParameterBufferFixedSize), 0,
                sizeof(texture));
    std::vector<uint8_t> expected = before;
    std::memset(expected.data() + (volume.m_bufferLoc.m_offset - kParameterBufferFixedSize), 0,
                sizeof(texture));
    EXPECT_EQ(after, expected);
}

// The block size is forced to 0 after layout, so the buffer has no room: every setter reports
// PE_OUT_OF_RANGE and lookups give null.
TEST_F(ParameterBufferTest, AVariantOfSizeZeroGivesABufferThatTakesNothing)
{
    PEffectVariant empty;
    BuildVariant(empty, kVariantParameters);
    empty.m_tweakableParameterBufferSize = 0;
    PCluster cluster;
    PParameterBuffer* buffer = PParameterBuffer::Create(cluster, empty);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_parameterBufferSize, 0u);
    EXPECT_EQ(buffer->setParameterDataByName("Tint", kTint), PE_OUT_OF_RANGE);
    const PShaderParameterCaptureBufferTexture2D texture;
    EXPECT_EQ(buffer->setParameterByName("TextureSampler", &texture), PE_OUT_OF_RANGE);
    EXPECT_EQ(buffer->getParameterPointerByName("Tint"), nullptr);
}

TEST_F(ParameterBufferTest, DefinitionsOverTheFixedFieldsAreRefused)
{
    PEffectVariant bad;
    BuildVariant(bad, kVariantParameters);
    // Offset 8 lies inside the fixed fields, so Create returns null and the report names the
    // parameter.
    bad.m_tweakableShaderParameterDefinitions[0].m_bufferLoc.m_offset = 8;
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(PParameterBuffer::Create(m_cluster, bad), nullptr);
    EXPECT_NE(capture.all().find("\"Tint\" lies over"), std::string::npos);
}

// Files

using namespace ParameterBufferFiles;

// Writes the file into a temporary folder, loads it and fixes its instances; when fixing fails the
// cluster is destroyed and *cluster set to null, so callers see null with the error, while a
// failed load leaves *cluster as LoadAssetFile left it.
PResult LoadFile(const ClusterFile& file, PCluster** cluster)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("parameters.plinth");
    WriteClusterFile(file, path);
    PResult result = PCluster::LoadAssetFile(cluster, path.c_str());
    if (result == PE_NO_ERROR)
    {
        result = (*cluster)->fixInstancesAfterLoading();
        if (result != PE_NO_ERROR)
        {
            (*cluster)->destroy(kClusterDestroyFree);
            *cluster = nullptr;
        }
    }
    return result;
}

// First object of T's class in the cluster, or null if there is none; whether it is the only one
// is not checked.
template <class T>
T* OnlyObject(const PCluster& cluster)
{
    PClusterObjectIterator it(cluster, T::GetClassDescriptor());
    return it.isDone() ? nullptr : static_cast<T*>(it.getObject());
}

// This program's pointers, and those of a 32-bit writer, whose buffers have
// 16 bytes of fixed fields and records of 16 bytes.
const uint32_t kPointerWidths[] = {uint32_t(sizeof(void*)), 4u};

// Trace label naming a file's pointer width and byte order.
std::string FileName(ByteOrder order, uint32_t width)
{
    return std::to_string(width) + "-byte pointers, " +
           (order == ByteOrder::BIG ? "big-endian" : "little-endian");
}

// The values a loaded buffer must hold: the built buffer's, its
// constant-buffer record naming the file's constant buffer.
std::vector<uint8_t> ExpectedValues(const PParameterBuffer& built, const PEffectVariant& variant,
                                    const PConstantBuffer* constants)
{
    std::vector<uint8_t> bytes = BlockBytes(built);
    const uint32_t at =
        variant.m_tweakableShaderParameterDefinitions[kConstantsParameter].m_bufferLoc.m_offset +
        uint32_t(PLINTH_OFFSET_OF(PShaderParameterCaptureConstantBuffer, m_constantBuffer)) -
        kParameterBufferFixedSize;
    // Copies the pointer value itself, sizeof(void*) bytes, not the buffer it points to.
    std::memcpy(bytes.data() + at, &constants, sizeof(constants));
    return bytes;
}

// Both pointer widths in both byte orders must load to the built buffer's values, apart from the
// constant-buffer pointer.
TEST_F(ParameterBufferTest, ALoadedBufferHoldsTheBytesOfOneBuiltInCode)
{
    PParameterBuffer* built = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(built, nullptr);
    SetValues(*built);
    for (const uint32_t width : kPointerWidths)
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(FileName(order, width));
            PCluster* loaded = nullptr;
            PlinthTest::PrintCapture capture;
            // On failure the captured report is printed with the assertion.
            ASSERT_EQ(LoadFile(MakeBufferFile(m_variant, *built, order, width), &loaded),
                      PE_NO_ERROR)
                << capture.all();
            PParameterBuffer* buffer = OnlyObject<PParameterBuffer>(*loaded);
            PEffectVariant* variant = OnlyObject<PEffectVariant>(*loaded);
            const PConstantBuffer* constants = OnlyObject<PConstantBuffer>(*loaded);
            ASSERT_NE(buffer, nullptr);
            ASSERT_NE(constants, nullptr);
            EXPECT_EQ(buffer->m_effectVariant, variant);
            // The file's constant buffer arrives with a size of 320.
            EXPECT_EQ(constants->m_size, 320u);
            // Its own definitions, with the variant's count, not owned, laid
            // out as this program lays them out whatever the file's layout.
            EXPECT_EQ(buffer->m_parameterBufferSize, built->m_parameterBufferSize);
            EXPECT_TRUE(buffer->m_tweakableShaderParameterDefinitions.isBorrowed());
            ASSERT_EQ(buffer->m_tweakableShaderParameterDefinitions.getCount(), 6u);
            for (uint32_t i = 0; i < 6; ++i)
            {
                const PShaderParameterDefinition& own =
                    buffer->m_tweakableShaderParameterDefinitions[i];
                const PShaderParameterDefinition& code =
                    m_variant.m_tweakableShaderParameterDefinitions[i];
                // Offsets and sizes match this program's layout even when the file's pointers are
                // 4 bytes wide.
                EXPECT_EQ(own.m_bufferLoc.m_offset, code.m_bufferLoc.m_offset) << i;
                EXPECT_EQ(own.m_bufferLoc.m_size, code.m_bufferLoc.m_size) << i;
                // The file names the definitions: the loaded buffer is set by
                // name.
                EXPECT_STREQ(own.m_name.c_str(), kVariantParameters[i].name);
                EXPECT_STREQ(variant->m_tweakableShaderParameterDefinitions[i].m_name.c_str(),
                             kVariantParameters[i].name);
            }
            // Byte for byte the built values, with the record naming the file's constant buffer.
            EXPECT_EQ(BlockBytes(*buffer), ExpectedValues(*built, m_variant, constants));

            const float tint[4] = {0.5f, 0.25f, 0.125f, 1.0f};
            // Setting by name works on the loaded buffer and reads back unchanged.
            EXPECT_EQ(buffer->setParameterDataByName("Tint", tint), PE_NO_ERROR);
            const void* stored = buffer->getParameterPointerByName("Tint");
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(std::memcmp(stored, tint, sizeof(tint)), 0);
            // Each round destroys its cluster before the next load.
            loaded->destroy(kClusterDestroyFree);
        }
    }
}

// A buffer that takes its variant's own definitions: laid out anew, they and
// the variant's block size serve materials made at run time, whose values
// then lie where the loaded buffer's do.
TEST_F(ParameterBufferTest, AVariantSharingItsDefinitionsMakesBuffersLikeTheLoadedOne)
{
    PParameterBuffer* built = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(built, nullptr);
    SetValues(*built);
    // sharedDefinitions makes the file's buffer borrow its variant's definitions array.
    FileEdits shared;
    shared.sharedDefinitions = true;
    for (const uint32_t width : kPointerWidths)
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(FileName(order, width));
            PCluster* loaded = nullptr;
            PlinthTest::PrintCapture capture;
            ASSERT_EQ(LoadFile(MakeBufferFile(m_variant, *built, order, width, shared), &loaded),
                      PE_NO_ERROR)
                << capture.all();
            PParameterBuffer* buffer = OnlyObject<PParameterBuffer>(*loaded);
            PEffectVariant* variant = OnlyObject<PEffectVariant>(*loaded);
            ASSERT_NE(buffer, nullptr);
            ASSERT_NE(variant, nullptr);
            // The buffer's definitions are the variant's own elements.
            EXPECT_EQ(buffer->m_tweakableShaderParameterDefinitions.getElements(),
                      variant->m_tweakableShaderParameterDefinitions.getElements());
            EXPECT_EQ(variant->m_tweakableParameterBufferSize,
                      m_variant.m_tweakableParameterBufferSize);

            // Made in the loaded cluster, after the definitions it borrows:
            // the cluster still destroys it before them.
            PParameterBuffer* made = PParameterBuffer::Create(*loaded, *variant);
            // Created after loading, it borrows the loaded variant's definitions.
            ASSERT_NE(made, nullptr) << PError::GetLastError();
            SetValues(*made);
            // A buffer made at run time from the loaded variant lays out like one built in code.
            EXPECT_EQ(BlockBytes(*made), BlockBytes(*built));
            const PConstantBuffer* constants = OnlyObject<PConstantBuffer>(*loaded);
            // The loaded buffer matches the run-time one except for the record, which names the
            // file's constant buffer.
            EXPECT_EQ(BlockBytes(*buffer), ExpectedValues(*made, *variant, constants));
            loaded->destroy(kClusterDestroyFree);
        }
    }
}

// Each helper returns a default FileEdits with the one change a hostile case needs.
FileEdits BlockSize(uint32_t size)
{
    FileEdits edits;
    edits.blockSize = size;
    return edits;
}
FileEdits FirstOffset(uint16_t offset)
{
    FileEdits edits;
    edits.firstOffset = offset;
    return edits;
}
// Moves the given definition, rather than the first, to the given offset.
FileEdits OffsetOf(uint32_t definition, uint16_t offset)
{
    FileEdits edits;
    edits.editedDefinition = definition;
    edits.firstOffset = offset;
    return edits;
}
FileEdits StoredCount(uint32_t count)
{
    FileEdits edits;
    edits.storedCount = count;
    return edits;
}
FileEdits ConstantsIn(std::optional<uint32_t> list)
{
    FileEdits edits;
    edits.constantsList = list;
    return edits;
}
// Points the constant-buffer record into the buffers list, 20 bytes into the object.
FileEdits ConstantsAmongValues()
{
    FileEdits edits;
    edits.constantsList = BUFFERS;
    edits.constantsOffset = 20;
    return edits;
}
FileEdits NoVariant()
{
    FileEdits edits;
    edits.noVariant = true;
    return edits;
}
FileEdits PointerAt(uint32_t offset)
{
    FileEdits edits;
    edits.pointerAt = offset;
    return edits;
}
FileEdits ObjectBytes(uint32_t bytes)
{
    FileEdits edits;
    edits.objectBytes = bytes;
    return edits;
}

// One hostile file: the edit made to a valid file and the report text expected for each pointer
// width.
struct HostileCase
{
    const char* what;
    FileEdits edits;
    // What the report says for a file of this program's pointers and for one
    // of 4-byte pointers; null: the case is not one of such files.
    const char* message;
    const char* narrowMessage;
};

TEST_F(ParameterBufferTest, HostileFilesAreRefusedWithCorruptData)
{
    PParameterBuffer* built = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(built, nullptr);
    SetValues(*built);
    const uint32_t size = built->m_parameterBufferSize;
    // The Tint offset from NarrowOffsets, used for a pointer 4 bytes into the Tint value, a case
    // checked only for 4-byte files.
    const uint32_t tint = NarrowOffsets(m_variant)[0];
    // The texture record's offset in this program's layout; 4 bytes below it the record is
    // misaligned for its class.
    const uint32_t texture =
        m_variant.m_tweakableShaderParameterDefinitions[3].m_bufferLoc.m_offset;
    // The block claims 64 bytes more than the file gives, or 8, below the fixed fields; a value at
    // size - 2 runs past the block end, and one at 8 lies over the fixed fields.
    const HostileCase cases[] = {
        // The block's size word against the bytes the file gives it.
        {"size past the object's bytes", BlockSize(size + 64), "claims", "claims"},
        {"size below the fixed fields", BlockSize(8), "claims", "claims"},
        // Values against the block.
        {"value past the block", FirstOffset(uint16_t(size - 2)), "lies outside", "lies outside"},
        {"value over the fixed fields", FirstOffset(8), "lies outside", "lies outside"},
        // A 4-byte file's records are rebuilt where this program puts them.
        {"record not aligned for its class", OffsetOf(3, uint16_t(texture - 4)), "not aligned",
         nullptr},
        {"values needing more room than the file's bytes give", ObjectBytes(32), nullptr,
         "can grow to"},
        // Definitions against the variant.
        {"fewer stored definitions than the variant's", StoredCount(2), "stores 2",
         "names no member of its values"},
        {"no variant", NoVariant(), "no effect variant", "no effect variant"},
        // Pointers in value records name objects of their class.
        {"record naming an object of another class", ConstantsIn(VARIANTS),
         "holds a m_constantBuffer that is no object of its class",
         "where no 'PConstantBuffer' lies"},
        {"record pointing among a buffer's values", ConstantsAmongValues(),
         "holds a m_constantBuffer that is no object of its class", "laid out anew"},
        {"record keeping a pointer's bytes", ConstantsIn(std::nullopt),
         "holds a m_constantBuffer that is no object of its class", nullptr},
        {"pointer into plain data", PointerAt(tint + 4), nullptr, "names no member of its values"},
    };
    for (const HostileCase& row : cases)
    {
        for (const uint32_t width : kPointerWidths)
        {
            // A file of this program's width takes message, a 4-byte file narrowMessage; on a
            // program with 4-byte pointers both widths take message.
            const char* message = width == sizeof(void*) ? row.message : row.narrowMessage;
            for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
            {
                // A null message skips the case for this width.
                if (message == nullptr)
                {
                    continue;
                }
                SCOPED_TRACE(std::string(row.what) + ", " + FileName(order, width));
                PlinthTest::PrintCapture capture;
                PCluster* loaded = nullptr;
                EXPECT_EQ(
                    LoadFile(MakeBufferFile(m_variant, *built, order, width, row.edits), &loaded),
                    PE_CORRUPT_DATA);
                // A refused file leaves no cluster behind.
                EXPECT_EQ(loaded, nullptr);
                EXPECT_NE(capture.all().find(message), std::string::npos) << capture.all();
            }
        }
    }
}

// Two buffers of a 4-byte file that share the variant's definitions but
// take different counts of them would lay the shared values out in two
// ways: the second layout written over the first is found and refused.
TEST_F(ParameterBufferTest, BuffersSharingDefinitionsButNotTheirLayoutAreRefused)
{
    PParameterBuffer* built = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(built, nullptr);
    SetValues(*built);
    FileEdits edits;
    edits.sharedDefinitions = true;
    edits.constantsList = std::nullopt;
    // 6 is the variant's whole count; 4 gives the second buffer another layout of the same shared
    // values.
    for (const uint32_t taken : {6u, 4u})
    {
        SCOPED_TRACE(taken);
        ClusterFile file = MakeBufferFile(m_variant, *built, ByteOrder::LITTLE, 4, edits);
        // A copy of the buffers list, appended below as a further list of buffers.
        InstanceList second = file.lists[BUFFERS];
        const uint32_t definitions =
            file.getMemberIndex("PParameterBuffer", "m_tweakableShaderParameterDefinitions");
        for (PPointerFixup& fixup : second.pointerFixups)
        {
            if (fixup.m_member == definitions)
            {
                // The second list's pointer fixups for the definitions member take element index
                // taken.
                fixup.m_elementIndex = taken;
            }
        }
        file.lists.push_back(second);
        PlinthTest::PrintCapture capture;
        PCluster* loaded = nullptr;
        const PResult result = LoadFile(file, &loaded);
        if (taken == 6)
        {
            // Alike: both lie as one laid out in code. The second follows
            // the definitions in the file and is still destroyed before them.
            ASSERT_EQ(result, PE_NO_ERROR) << capture.all();
            PClusterObjectIterator it(*loaded, PParameterBuffer::GetClassDescriptor());
            // Both buffers come out the built one's size, with the world matrix's 64 bytes equal
            // to the built one's.
            for (uint32_t buffers = 0; buffers < 2; ++buffers, it.advance())
            {
                ASSERT_FALSE(it.isDone());
                auto* buffer = static_cast<PParameterBuffer*>(it.getObject());
                EXPECT_EQ(buffer->m_parameterBufferSize, built->m_parameterBufferSize);
                EXPECT_EQ(std::memcmp(buffer->getParameterPointerByName("World"),
                                      built->getParameterPointerByName("World"), 64),
                          0);
            }
            loaded->destroy(kClusterDestroyFree);
            continue;
        }
        // With 4, the second layout written over the first is refused.
        EXPECT_EQ(result, PE_CORRUPT_DATA);
        EXPECT_EQ(loaded, nullptr);
        EXPECT_NE(capture.all().find("laid out for another parameter buffer"), std::string::npos)
            << capture.all();
    }
}

// A name's text, given to a string member through an array fixup.
void SetName(ClusterFile& file, uint32_t list, const std::string& className,
             const std::string& member, const std::string& name)
{
    // Walks the class and then its parents until one declares the member.
    const uint32_t at = [&]
    {
        for (const ClassLayout* layout = file.findClass(className); layout != nullptr;
             layout = layout->parent.empty() ? nullptr : file.findClass(layout->parent))
        {
            if (const MemberLayout* found = layout->findMember(member))
            {
                return found->offset;
            }
        }
        return 0u;
    }();
    const std::vector<uint8_t> text = NameData(name);
    InstanceList& instances = file.lists[list];
    const uint32_t data = instances.appendArray(text.data(), uint32_t(text.size()), 1, 2);
    instances.arrayFixups.push_back({OffsetForm(at), 0, uint32_t(text.size()), data});
}

// A file of this program's layout that publishes object 0 of one of its
// lists under a name, as an asset of the given type.
ClusterFile Publish(ClusterFile publisher, uint32_t list, const char* typeName,
                    const std::string& name)
{
    publisher.classes.push_back(LayoutOf(*PAssetReference::GetClassDescriptor()));
    const uint32_t references = publisher.addList("PAssetReference", 1);
    SetName(publisher, references, "PAssetReference", "m_id", name);
    publisher.lists[references].pointerFixups.push_back(
        {publisher.getMemberIndex("PAssetReference", "m_asset"), 0, 0, list, 0, 0,
         Format::kNoUserFixup});
    // Index the user fixup pushed below will have.
    const uint32_t typeFixup = uint32_t(publisher.userFixups.size());
    publisher.lists[references].pointerFixups.push_back(
        {publisher.getMemberIndex("PAssetReference", "m_assetType"), 0, 0, 0, 0, 0, typeFixup});
    publisher.userFixups.push_back({"PType", false, NameData(typeName), {}, {}});
    return publisher;
}

// Adds an import of the named asset of the given type to a file: the user
// fixup that a pointer takes to be filled with it.
uint32_t AddImport(ClusterFile& importer, uint32_t width, const char* typeName,
                   const std::string& name)
{
    const ClassLayout* string = importer.findClass("PString");
    EXPECT_NE(string, nullptr);
    importer.classes.push_back(
        LayoutBuilder("PAssetReferenceImport", width, importer.findClass("PBase"))
            .pointer("m_targetAssetType", "PClassDescriptor", false)
            .embedded("m_id", *string)
            .build());
    const uint32_t imports = importer.addList("PAssetReferenceImport", 1);
    SetName(importer, imports, "PAssetReferenceImport", "m_id", name);
    const uint32_t typeFixup = uint32_t(importer.userFixups.size());
    importer.userFixups.push_back({"PType", false, NameData(typeName), {}, {}});
    importer.userFixups.push_back({"PAssetReferenceImport", true, {0, 0}, {}, {}});
    importer.lists[imports].pointerFixups.push_back(
        {importer.getMemberIndex("PAssetReferenceImport", "m_targetAssetType"), 0, 0, 0, 0, 0,
         typeFixup});
    // The import user fixup was pushed right after the type one.
    return typeFixup + 1;
}

// The importer, then the publisher, loaded and fixed as one set.
void LoadSet(const ClusterFile& importer, const ClusterFile& publisher, PCluster* (&clusters)[2])
{
    PlinthTest::TempFolder folder;
    PlinthTest::PrintCapture capture;
    const ClusterFile* files[2] = {&importer, &publisher};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const std::string path = folder.file("file" + std::to_string(i) + ".plinth");
        WriteClusterFile(*files[i], path);
        ASSERT_EQ(PCluster::LoadAssetFile(&clusters[i], path.c_str()), PE_NO_ERROR)
            << capture.all();
    }
    for (PCluster* cluster : clusters)
    {
        EXPECT_EQ(cluster->resolveAssetReferences(), PE_NO_ERROR) << capture.all();
    }
    for (PCluster* cluster : clusters)
    {
        EXPECT_EQ(cluster->fixInstancesAfterLoading(), PE_NO_ERROR) << capture.all();
    }
}

// The variant in one file, a buffer of it in another: the buffer is laid out
// as it loads, before the import of its variant is resolved, and holds the
// bytes of one built in code once both files are fixed.
TEST_F(ParameterBufferTest, ABufferOfAVariantInAnotherFileIsLaidOutBeforeItsImportResolves)
{
    PParameterBuffer* built = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(built, nullptr);
    SetValues(*built);
    uint32_t round = 0;
    for (const uint32_t width : kPointerWidths)
    {
        SCOPED_TRACE(width);
        // A name of its own for each round.
        const std::string name = "Shared/Variant" + std::to_string(round++);
        // The publisher holds the variant in this program's layout, little-endian.
        const ClusterFile publisher =
            Publish(MakeBufferFile(m_variant, *built, ByteOrder::LITTLE, sizeof(void*)), VARIANTS,
                    "PEffectVariant", name);
        // The importer: its buffer's variant through an import of the name.
        FileEdits edits;
        edits.noVariant = true;
        // The importer, big-endian at each width, has no variant of its own.
        ClusterFile importer = MakeBufferFile(m_variant, *built, ByteOrder::BIG, width, edits);
        const uint32_t import = AddImport(importer, width, "PEffectVariant", name);
        // The buffer's m_effectVariant is filled through the import's user fixup.
        importer.lists[BUFFERS].pointerFixups.push_back(
            {importer.getMemberIndex("PParameterBuffer", "m_effectVariant"), 0, 0, 0, 0, 0,
             import});

        PCluster* clusters[2] = {};
        LoadSet(importer, publisher, clusters);
        ASSERT_NE(clusters[1], nullptr);
        PParameterBuffer* buffer = OnlyObject<PParameterBuffer>(*clusters[0]);
        ASSERT_NE(buffer, nullptr);
        // After resolving and fixing, the buffer points at the publisher's variant.
        EXPECT_EQ(buffer->m_effectVariant, OnlyObject<PEffectVariant>(*clusters[1]));
        EXPECT_EQ(BlockBytes(*buffer),
                  ExpectedValues(*built, m_variant, OnlyObject<PConstantBuffer>(*clusters[0])));
        for (PCluster* cluster : clusters)
        {
            cluster->destroy(kClusterDestroyFree);
        }
    }
}

// A value record of a buffer whose constant buffer lies in another file: the
// record is laid out anew where the file's pointers are narrower, and the
// import fills its pointer at the new place once the set is fixed.
TEST_F(ParameterBufferTest, ARecordNamingAnotherFilesObjectTakesItThroughItsImport)
{
    PParameterBuffer* built = PParameterBuffer::Create(m_cluster, m_variant);
    ASSERT_NE(built, nullptr);
    SetValues(*built);
    uint32_t round = 0;
    for (const uint32_t width : kPointerWidths)
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(FileName(order, width));
            const std::string name = "Shared/Constants" + std::to_string(round++);
            const ClusterFile publisher =
                Publish(MakeBufferFile(m_variant, *built, ByteOrder::LITTLE, sizeof(void*)),
                        CONSTANTS, "PConstantBuffer", name);
            ClusterFile importer = MakeBufferFile(m_variant, *built, order, width);
            const uint32_t import = AddImport(importer, width, "PConstantBuffer", name);
            uint32_t taken = 0;
            // Turns the record's pointer fixup, the one into CONSTANTS in member-offset form, into
            // one filled through the import.
            for (PPointerFixup& fixup : importer.lists[BUFFERS].pointerFixups)
            {
                if (fixup.m_destinationList == CONSTANTS &&
                    (fixup.m_member & Format::kMemberOffsetForm) != 0)
                {
                    fixup = {fixup.m_member, 0, 0, 0, 0, 0, import};
                    ++taken;
                }
            }
            // Exactly one fixup names the constant buffer.
            ASSERT_EQ(taken, 1u);

            PCluster* clusters[2] = {};
            LoadSet(importer, publisher, clusters);
            ASSERT_NE(clusters[1], nullptr);
            const PParameterBuffer* buffer = OnlyObject<PParameterBuffer>(*clusters[0]);
            const PConstantBuffer* imported = OnlyObject<PConstantBuffer>(*clusters[1]);
            ASSERT_NE(buffer, nullptr);
            ASSERT_NE(imported, nullptr);
            // Values match the built buffer, with the record naming the publisher's constant
            // buffer.
            EXPECT_EQ(BlockBytes(*buffer), ExpectedValues(*built, m_variant, imported));
            for (PCluster* cluster : clusters)
            {
                cluster->destroy(kClusterDestroyFree);
            }
        }
    }
}

}  // namespace
