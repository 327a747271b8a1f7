// Writes the fuzz target's seed corpus into the folder given: whole files in
// both byte orders and pointer widths, namespace blocks and fixup tables of
// every group kind, each behind its mode byte.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "support/assetfile/AssetFileWriter.h"

using namespace PlinthTest::AssetFile;
using Plinth::PSerialization::PBinary::PInternal::kNoUserFixup;
using Plinth::PSerialization::PBinary::PInternal::kPackedClassHeader;

namespace
{

// Builds a file with three layouts of the given pointer width and objects that use each kind of
// fixup and a nested child.
ClusterFile MakeFile(uint32_t pointerWidth, ByteOrder order)
{
    ClusterFile file;
    file.byteOrder = order;
    AddStandardHeaderClasses(file);
    const ClassLayout vec = LayoutBuilder("FuzzVec", pointerWidth)
                                .scalar("m_x", "float")
                                .scalar("m_y", "float")
                                .build();
    const ClassLayout node = LayoutBuilder("FuzzNode", pointerWidth)
                                 .virtualTable()
                                 .scalar("m_id", "PUInt32")
                                 .pointer("m_next", "FuzzNode")
                                 .embedded("m_corners", vec, 2)
                                 .build();
    const ClassLayout block = LayoutBuilder("FuzzBlock", pointerWidth)
                                  .scalar("m_count", "PUInt32")
                                  .flags(kPackedClassHeader)
                                  .build();
    file.classes.push_back(vec);
    file.classes.push_back(node);
    file.classes.push_back(block);
    // Five nodes whose m_next pointers form a ring.
    const uint32_t nodes = file.addList("FuzzNode", 5);
    const uint32_t next = file.getMemberIndex("FuzzNode", "m_next");
    for (uint32_t i = 0; i < 5; ++i)
    {
        file.set<uint32_t>(nodes, i, "m_id", i);
        // Node i points to node (i + 1) mod 5, so node 4 points back to node 0.
        file.lists[nodes].pointerFixups.push_back({next, i, (i + 1) % 5, 0, 0, 0, kNoUserFixup});
    }
    const uint32_t values[3] = {1, 2, 3};
    // Appends three 32-bit values to the node list's data, and the returned offset is what the
    // array fixup refers to.
    const uint32_t offset = file.lists[nodes].appendArray(values, 3, 4);
    // This record uses m_next's member index with its top bit set.
    file.lists[nodes].arrayFixups.push_back({next | 0x80000000u, 2, 3, offset});
    file.lists[nodes].pointerArrayFixups.push_back({next, 4, 2, 0});
    const uint32_t header = file.addList("FuzzBlock", 1);
    // The block's object is made large enough to hold a FuzzVec right after the block's own bytes.
    // The child entry places that FuzzVec at offset block.size.
    file.lists[header].objects.resize(block.size + vec.size, 0);
    file.lists[header].children.push_back({"FuzzVec", true, block.size, 0, 1, {}});
    file.userFixups.push_back({"PClassDescriptor", false, NameData("FuzzNode"), {}, {}});
    file.indexData = {1, 2};
    file.vertexData = {3, 4, 5, 6};
    return file;
}

// The mode byte goes first, before the body, so the target reads that byte to choose its reader.
void WriteSeed(const std::string& folder, const std::string& name, PlinthFuzz::Mode mode,
               const std::vector<uint8_t>& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    const char modeByte = char(mode);
    out.write(&modeByte, 1);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", arguments[0]);
        return 2;
    }
    const std::string folder = arguments[1];
    // Each width and byte order pair gives a whole file and its packed namespace, named as in
    // file-4le or namespace-8be.
    for (uint32_t width : {4u, 8u})
    {
        for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            const std::string suffix =
                std::to_string(width) + (order == ByteOrder::BIG ? "be" : "le");
            const ClusterFile file = MakeFile(width, order);
            WriteSeed(folder, "file-" + suffix, PlinthFuzz::MODE_FILE, BuildClusterFile(file));
            WriteSeed(folder, "namespace-" + suffix, PlinthFuzz::MODE_NAMESPACE,
                      BuildPackedNamespace(file));
        }
    }
    // Each of the seven encoding kinds is forced in turn, at table sizes of 1, 5 and 300.
    for (uint32_t kind = 0; kind < 7; ++kind)
    {
        for (uint32_t n : {1u, 5u, 300u})
        {
            std::vector<PArrayFixup> records;
            for (uint32_t i = 0; i < n; ++i)
            {
                // Kinds 0 and 1 keep every record. Other kinds keep only even i, so n = 5 keeps i
                // = 0, 2 and 4.
                if (kind == 0 || kind == 1 || i % 2 == 0)
                {
                    // For kind 1 the third field alternates between 0 and 1; for the other kinds
                    // it is i + 1.
                    records.push_back({3, i, kind == 1 ? i % 2 : i + 1, i * 4});
                }
            }
            FixupEncoding encoding;
            encoding.forcedKind = kind;
            if (kind == 2 || kind == 5)
            {
                // Kinds 2 and 5 get their records in descending order.
                std::reverse(records.begin(), records.end());
            }
            if (records.size() > 255)
            {
                records.resize(kind == 0 || kind == 1 ? records.size() : 255);
            }
            // A 0 byte, then n as two low-first bytes (300 gives 0x2C, 0x01), then the record
            // count's low byte.
            std::vector<uint8_t> bytes = {0, uint8_t(n), uint8_t(n >> 8), uint8_t(records.size())};
            std::vector<uint8_t> table;
            // The encoder throws when the forced kind cannot hold these records, and that seed is
            // then skipped.
            try
            {
                table = EncodeArrayFixupTable({{n, records}}, false, encoding);
            }
            catch (const std::exception&)
            {
                continue;
            }
            bytes.insert(bytes.end(), table.begin(), table.end());
            // Names the seed after its kind and size, for example fixups-kind2-n5.
            WriteSeed(folder, "fixups-kind" + std::to_string(kind) + "-n" + std::to_string(n),
                      PlinthFuzz::MODE_FIXUPS, bytes);
        }
    }
    return 0;
}
