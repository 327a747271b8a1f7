// Shared fixtures of the serialization tests: a reader over bytes in memory
// and a small file description laid out for either pointer width.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Serialization/PlinthStreamReader.h"
#include "support/assetfile/AssetFileWriter.h"

namespace SerializationTest
{

// A reader over bytes in memory whose size the test chooses (-1: unknown),
// recording the size of every read it is asked for.
class BytesReader : public Plinth::PSerialization::PStreamReader
{
public:
    BytesReader(std::vector<uint8_t> bytes, int32_t size, const char* name = "bytes")
        : PStreamReader(name), m_bytes(std::move(bytes))
    {
        m_size = size;
    }
    BytesReader(const std::string& bytes, int32_t size)
        : BytesReader(std::vector<uint8_t>(bytes.begin(), bytes.end()), size)
    {
    }
    // Its own size.
    explicit BytesReader(std::vector<uint8_t> bytes) : BytesReader(bytes, int32_t(bytes.size())) {}

    bool close() override { return true; }
    bool isOpen() const override { return true; }
    bool open(const char*) override { return false; }
    bool rewind() override
    {
        m_offset = 0;
        m_position = 0;
        return true;
    }
    uint32_t read(void* buffer, uint32_t count) override
    {
        m_requests.push_back(count);
        const size_t left = m_bytes.size() - m_offset;
        const uint32_t got = count < left ? count : uint32_t(left);
        if (got != 0)
        {
            std::memcpy(buffer, m_bytes.data() + m_offset, got);
        }
        m_offset += got;
        return got;
    }
    uint32_t skipBytes(uint32_t count) override
    {
        const size_t left = m_bytes.size() - m_offset;
        const uint32_t skipped = count < left ? count : uint32_t(left);
        m_offset += skipped;
        return skipped;
    }

    std::vector<uint32_t> m_requests;

private:
    std::vector<uint8_t> m_bytes;
    size_t m_offset = 0;
};

// The standard header classes and three classes of a small scene: a vector
// value, a node with a virtual table and a pointer, and a leaf deriving from
// the node that embeds two vectors.
inline PlinthTest::AssetFile::ClusterFile MakeSceneFile(uint32_t pointerWidth)
{
    using namespace PlinthTest::AssetFile;
    ClusterFile file;
    AddStandardHeaderClasses(file);
    const ClassLayout vec = LayoutBuilder("TestVec", pointerWidth)
                                .scalar("m_x", "float")
                                .scalar("m_y", "float")
                                .build();
    const ClassLayout node = LayoutBuilder("TestNode", pointerWidth)
                                 .virtualTable()
                                 .scalar("m_id", "PUInt32")
                                 .pointer("m_next", "TestNode")
                                 .scalar("m_flags", "PUInt16", 3)
                                 .build();
    file.classes.push_back(vec);
    file.classes.push_back(node);
    ClassLayout leaf = LayoutBuilder("TestLeaf", pointerWidth, &node)
                           .scalar("m_value", "double")
                           .embedded("m_corners", vec, 2)
                           .build();
    leaf.defaultImage.assign(leaf.size, 0);
    const double one = 1.0;
    std::memcpy(leaf.defaultImage.data() + leaf.findMember("m_value")->offset, &one, sizeof(one));
    file.classes.push_back(leaf);
    return file;
}

}  // namespace SerializationTest
