// The byte moves that convert a class's objects from a file's layout must
// give every byte the member-by-member path gives (swap by the file's
// records, conversion onto the defaults, the finish), and classes whose
// conversion is more than moving bytes must be left to that path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ConversionTestClasses.h"
#include "plinthengine/core/Serialization/Internal/PlinthClusterReader.h"
#include "plinthengine/core/Serialization/Internal/PlinthObjectConversionProgram.h"
#include "support/SimdWidths.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary::PInternal;
using namespace PlinthTest::AssetFile;
using namespace ConversionTest;

namespace
{

// The member-by-member path over count objects, as the reader takes it.
std::vector<uint8_t> ConvertByMembers(const PClassDescriptorMapping& mapping,
                                      const ObjectFinish& finish, std::vector<uint8_t> file,
                                      uint32_t count, bool byteSwapped)
{
    PClassDescriptor* runtime = mapping.m_runtimeClass;
    if (byteSwapped)
    {
        SwapFileObjects(mapping, file.data(), count, mapping.getFileSize());
    }
    std::vector<uint8_t> objects = DefaultObjects(runtime, count);
    const PMemberConversionInfo info = {count, mapping.getFileSize(), runtime->m_size, 1};
    mapping.convertObjects(
        info, file.data() + mapping.getFileMemberOrigin(),
        objects.data() + runtime->m_offsetToBaseInAllocatedBlock - runtime->m_offsetToBase);
    ApplyObjectFinish(finish, objects.data(), count);
    return objects;
}

struct ProgramCase
{
    const char* name;
    std::vector<ClassLayout> classes;
    const char* className;
    bool byteSwapped;
    // Whether the class converts by moving bytes.
    bool moves;
};

ClassLayout Retyped()
{
    // m_value an integer in the file, a float at runtime.
    return LayoutBuilder("ConvRetyped", 8, &FileBase()).scalar("m_value", "PInt32").build();
}

std::vector<ProgramCase> ProgramCases()
{
    const ClassLayout node = NodeLayout(4);
    return {
        // 4-byte pointers: the table and the pointer leave room, later
        // members move; in the other byte order each value is reversed.
        {"VirtualBigEndian",
         {LayoutBuilder("ConvVirtual", 4, &FileBase())
              .virtualTable()
              .scalar("m_id", "PUInt32")
              .pointer("m_next", "ConvVirtual")
              .scalar("m_flags", "PUInt16", 3)
              .scalar("m_value", "double")
              .build()},
         "ConvVirtual",
         true,
         true},
        // A super class, class values in a fixed array, an array of pointers.
        {"LeafNodeBigEndian", {VecLayout(4), node, LeafNodeLayout(4)}, "ConvLeafNode", true, true},
        {"LeafNodeLittleEndian",
         {VecLayout(4), node, LeafNodeLayout(4)},
         "ConvLeafNode",
         false,
         true},
        // Members the file lacks keep their defaults.
        {"GrownPoint",
         {LayoutBuilder("ConvPoint", 4, &FileBase()).scalar("m_x", "float").build()},
         "ConvPoint",
         true,
         true},
        {"RetypedMember", {Retyped()}, "ConvRetyped", true, false},
    };
}

class ObjectConversionProgram : public ::testing::TestWithParam<ProgramCase>
{
protected:
    void SetUp() override { PrepareObjectModel(); }
};

INSTANTIATE_TEST_SUITE_P(Layouts, ObjectConversionProgram, ::testing::ValuesIn(ProgramCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_P(ObjectConversionProgram, GivesTheMemberByMemberBytesOrRefusesTheClass)
{
    const ProgramCase& test = GetParam();
    ClusterFile file = NewFile();
    file.classes.insert(file.classes.end(), test.classes.begin(), test.classes.end());
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    ASSERT_EQ(mapped->mapping.allocateMissingClassDescriptors(PNamespace::GetGlobalNamespace(),
                                                              true, true),
              PE_NO_ERROR);
    const PClassDescriptorMapping& mapping = *mapped->classMapping(test.className);
    PClassDescriptor* runtime = mapping.m_runtimeClass;
    ASSERT_NE(runtime, nullptr);
    ObjectFinish finish;
    ASSERT_EQ(BuildObjectFinish(runtime, finish), PE_NO_ERROR);

    // More objects than one batch, of random bytes.
    constexpr uint32_t kCount = 150;
    std::vector<uint8_t> objects(size_t(mapping.getFileSize()) * kCount);
    std::mt19937 random(7);
    for (uint8_t& byte : objects)
    {
        byte = uint8_t(random());
    }
    const std::vector<uint8_t> expected =
        ConvertByMembers(mapping, finish, objects, kCount, test.byteSwapped);
    // Each kind of move this processor runs, by its width: 64- and 16-byte
    // windows, and the moves one by one.
    for (const PSimdWidth width : PlinthTest::SimdWidthsOfThisProcessor())
    {
        SCOPED_TRACE(GetSimdWidthName(width));
        const PlinthTest::ScopedSimdWidth forced(width);
        PObjectConversionProgram program;
        ASSERT_EQ(
            program.build(mapping, *runtime, runtime->getDefaultBuffer(), finish, test.byteSwapped),
            test.moves);
        if (!test.moves)
        {
            continue;
        }
        std::vector<uint8_t> converted(expected.size(), 0xEE);
        program.run(objects.data(), converted.data(), kCount);
        for (uint32_t i = 0; i < kCount; ++i)
        {
            SCOPED_TRACE(i);
            ASSERT_EQ(std::memcmp(converted.data() + size_t(i) * runtime->m_size,
                                  expected.data() + size_t(i) * runtime->m_size, runtime->m_size),
                      0);
        }
    }
}

// The swap of plain numbers reverses each value's bytes and touches nothing
// past the run, for runs that fill whole sixteen-byte blocks, leave a tail,
// or are shorter than one block, at any alignment.
TEST(ScalarSwap, ReversesEachValueAndNothingElse)
{
    std::mt19937 random(11);
    for (uint32_t size : {1u, 2u, 3u, 4u, 8u, 12u})
    {
        for (uint32_t count = 0; count <= 19; ++count)
        {
            for (uint32_t shift = 0; shift < 3; ++shift)
            {
                SCOPED_TRACE(testing::Message() << size << " x " << count << " at +" << shift);
                std::vector<uint8_t> bytes(size_t(size) * count + 8);
                for (uint8_t& byte : bytes)
                {
                    byte = uint8_t(random());
                }
                std::vector<uint8_t> expected = bytes;
                for (uint32_t i = 0; i < count; ++i)
                {
                    std::reverse(expected.begin() + shift + i * size,
                                 expected.begin() + shift + (i + 1) * size);
                }
                SwapScalars(bytes.data() + shift, count, size);
                ASSERT_EQ(bytes, expected);
                // And as one long run, which takes whole blocks at once, at
                // every width.
                if (size == 2 || size == 4 || size == 8)
                {
                    std::vector<uint8_t> original(expected.size() * 3);
                    for (uint8_t& byte : original)
                    {
                        byte = uint8_t(random());
                    }
                    const uint32_t values = uint32_t((original.size() - 8) / size);
                    std::vector<uint8_t> runExpected = original;
                    for (uint32_t i = 0; i < values; ++i)
                    {
                        std::reverse(runExpected.begin() + shift + i * size,
                                     runExpected.begin() + shift + (i + 1) * size);
                    }
                    for (const PSimdWidth width : PlinthTest::SimdWidthsOfThisProcessor())
                    {
                        SCOPED_TRACE(GetSimdWidthName(width));
                        const PlinthTest::ScopedSimdWidth forced(width);
                        std::vector<uint8_t> run = original;
                        size == 2   ? SwapScalarRun<2>(run.data() + shift, values)
                        : size == 4 ? SwapScalarRun<4>(run.data() + shift, values)
                                    : SwapScalarRun<8>(run.data() + shift, values);
                        ASSERT_EQ(run, runExpected);
                    }
                }
            }
        }
    }
}
