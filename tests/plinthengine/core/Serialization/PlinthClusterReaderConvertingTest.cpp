// Large lists on the converting path: objects that grow in the program's
// layout are read into their own storage and converted there piece by piece,
// and every one of them must come out as written, in either byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
using namespace LoaderTest;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

// More nodes than one piece read at once holds, each linked to the next.
constexpr uint32_t kNodes = 20011;

ClusterFile ManyNodesFile(uint32_t width, ByteOrder byteOrder)
{
    ClusterFile file;
    file.byteOrder = byteOrder;
    AddHeaderClasses(file);
    file.classes.push_back(NodeLayout(width));
    file.addList("LoadNode", kNodes);
    const uint32_t next = file.getMemberIndex("LoadNode", "m_next");
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        file.set(0, i, "m_id", i * 7 + 1);
        const uint16_t flags[3] = {uint16_t(i), uint16_t(i >> 16), uint16_t(0xA5C3 ^ i)};
        file.setMember(0, i, "m_flags", flags, sizeof(flags));
        file.set(0, i, "m_value", double(i) * 0.5 - 3.0);
        if (i + 1 < kNodes)
        {
            file.lists[0].pointerFixups.push_back({next, i, i + 1, 0, 0, 0, Format::kNoUserFixup});
        }
    }
    return file;
}

class ClusterReaderConverting : public ::testing::TestWithParam<ByteOrder>
{
protected:
    void SetUp() override { PrepareLoaderTests(); }

    PlinthTest::PrintCapture m_print;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ClusterReaderConverting,
                         ::testing::Values(ByteOrder::LITTLE, ByteOrder::BIG),
                         [](const auto& info)
                         { return std::string(info.param == ByteOrder::BIG ? "Big" : "Little"); });

}  // namespace

TEST_P(ClusterReaderConverting, ManyObjectsOfFourBytePointersLoadAsWritten)
{
    Loaded loaded = LoadFile(ManyNodesFile(4, GetParam()));
    ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
    // The converting path makes no object buffer.
    EXPECT_EQ(loaded.cluster->getObjectBuffers(), nullptr);
    const std::vector<PBase*> objects = ObjectsOf(*loaded.cluster, LoadNode::GetClassDescriptor());
    ASSERT_EQ(objects.size(), kNodes);
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        const auto* node = static_cast<const LoadNode*>(objects[i]);
        SCOPED_TRACE(i);
        ASSERT_EQ(node->kind(), 1);
        ASSERT_EQ(node->m_id, i * 7 + 1);
        ASSERT_EQ(node->m_flags[0], uint16_t(i));
        ASSERT_EQ(node->m_flags[1], uint16_t(i >> 16));
        ASSERT_EQ(node->m_flags[2], uint16_t(0xA5C3 ^ i));
        ASSERT_EQ(node->m_value, double(i) * 0.5 - 3.0);
        ASSERT_EQ(node->m_next, i + 1 < kNodes ? objects[i + 1] : nullptr);
    }
}
