/*
 * Serves the kit's tests from memory: a C-heap allocator that counts blocks and can be told to
 * refuse, a log that keeps each formatted message, and an opener whose files read straight from
 * its map and count the bytes served. makeSwf builds movie headers, packing the stage rectangle
 * with BitWriter at the width bitsFor finds. Kit wires these together, building the System on the
 * allocator before the other parts and deleting it last, after the loader and the opener and log
 * references.
 */
#include "FlashkitTestSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FlashkitTest
{

using namespace Scaleform;

void* CountingAllocator::Alloc(std::size_t size, std::size_t alignment)
{
    // Each refusal uses up one of failCount and is not counted in blocksOut.
    if (failCount > 0)
    {
        --failCount;
        return nullptr;
    }
    // aligned_alloc needs a size that is a multiple of the alignment, so 10 bytes at alignment 8
    // ask for 16.
    void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    blocksOut += block != nullptr;
    return block;
}

bool CountingAllocator::Free(void* block, std::size_t, std::size_t)
{
    // Counts down on every call; size and alignment are unused.
    --blocksOut;
    std::free(block);
    return true;
}

void* CountingAllocator::Realloc(void* oldBlock, std::size_t oldSize, std::size_t newSize,
                                 std::size_t alignment)
{
    // Always moves to a new block, copying the smaller of the two sizes. If that allocation fails,
    // the old block stays and null is returned. A null oldBlock makes this a plain Alloc, and a
    // successful move leaves blocksOut unchanged.
    void* block = Alloc(newSize, alignment);
    if (block && oldBlock)
    {
        std::memcpy(block, oldBlock, oldSize < newSize ? oldSize : newSize);
        Free(oldBlock, oldSize, alignment);
    }
    return block;
}

void CapturingLog::LogMessageVarg(LogMessageId id, const char* format, va_list args)
{
    char buffer[1024];
    // vsnprintf cuts the text to 1023 characters plus the terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    lines.push_back({id, buffer});
}

namespace
{

class MemoryFile : public GFx::File
{
public:
    // Keeps a reference to the opener's vector, not a copy, so the map entry must outlive the
    // file. std::map keeps entries in place when other urls are added.
    MemoryFile(const std::vector<std::uint8_t>& bytes, std::int64_t* served)
        : m_bytes(bytes), m_served(served)
    {
    }
    std::int64_t GetLength() override { return std::int64_t(m_bytes.size()); }
    std::int64_t Read(void* buffer, std::int64_t size) override
    {
        // Reads at most what is left, so at the end it returns 0. Each count is also added to the
        // opener's bytesServed.
        const std::size_t count =
            std::min<std::size_t>(std::size_t(size), m_bytes.size() - m_position);
        std::memcpy(buffer, m_bytes.data() + m_position, count);
        m_position += count;
        *m_served += std::int64_t(count);
        return std::int64_t(count);
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::int64_t* m_served;
    std::size_t m_position = 0;
};

class BitWriter
{
public:
    // Writes the low count bits of value, most significant first, opening a zero byte every 8
    // bits. Write(5, 3) on an empty writer gives 0xA0, and the last byte keeps zero bits as
    // padding.
    void Write(std::uint32_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
        {
            if (m_bit % 8 == 0)
            {
                bytes.push_back(0);
            }
            bytes.back() |= std::uint8_t(((value >> i) & 1u) << (7 - m_bit % 8));
            ++m_bit;
        }
    }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t m_bit = 0;
};

unsigned bitsFor(std::int32_t value)
{
    // Finds the smallest two's-complement width, from 1 to 32, that holds value: 38400 needs 17,
    // -0x40000000 needs 31 and 0 needs 1. The 64-bit shifts keep 1 << 31 from overflowing.
    unsigned bits = 1;
    while (bits < 32 &&
           (value < -(std::int64_t(1) << (bits - 1)) || value >= (std::int64_t(1) << (bits - 1))))
    {
        ++bits;
    }
    return bits;
}

}  // namespace

Ptr<GFx::File> MemoryFileOpener::OpenFile(const char* url, std::string*)
{
    const auto found = files.find(url);
    if (found == files.end())
    {
        return {};
    }
    // An absent url gives a null Ptr. Adopt takes the new file's first reference.
    return Ptr<GFx::File>::Adopt(new MemoryFile(found->second, &bytesServed));
}

std::vector<std::uint8_t> makeSwf(const SwfLayout& layout)
{
    unsigned bits = 0;
    // One width serves all four edges: the widest any of them needs.
    for (std::int32_t value : {layout.xMin, layout.xMax, layout.yMin, layout.yMax})
    {
        bits = std::max(bits, bitsFor(value));
    }
    BitWriter rectangle;
    rectangle.Write(bits, 5);
    for (std::int32_t value : {layout.xMin, layout.xMax, layout.yMin, layout.yMax})
    {
        rectangle.Write(std::uint32_t(value), bits);
    }
    std::vector<std::uint8_t> body = rectangle.bytes;
    body.push_back(std::uint8_t(layout.rate));
    body.push_back(std::uint8_t(layout.rate >> 8));
    body.push_back(std::uint8_t(layout.frameCount));
    body.push_back(std::uint8_t(layout.frameCount >> 8));
    body.resize(body.size() + layout.bodyPadding, 0);

    // The declared length counts the uncompressed body, so a compressed file is shorter than its
    // header says. The default layout gives 10 + 4 + 16 = 30 body bytes and a length of 38.
    const std::uint32_t length = std::uint32_t(8 + body.size());
    std::vector<std::uint8_t> file = {std::uint8_t(layout.compressed ? 'C' : 'F'),
                                      'W',
                                      'S',
                                      layout.version,
                                      std::uint8_t(length),
                                      std::uint8_t(length >> 8),
                                      std::uint8_t(length >> 16),
                                      std::uint8_t(length >> 24)};
    if (layout.compressed)
    {
        uLongf packedSize = compressBound(uLong(body.size()));
        std::vector<std::uint8_t> packed(packedSize);
        compress(packed.data(), &packedSize, body.data(), uLong(body.size()));
        packed.resize(packedSize);
        body = packed;
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Kit::Kit()
{
    system = new Scaleform::System(MemoryHeap::HeapDesc{}, &allocator);
    opener = Ptr<MemoryFileOpener>::Adopt(new MemoryFileOpener());
    log = Ptr<CapturingLog>::Adopt(new CapturingLog());
    Ptr<GFx::ZlibSupport> zlib = Ptr<GFx::ZlibSupport>::Adopt(new GFx::ZlibSupport());
    loader = new GFx::Loader(opener.GetPtr(), zlib.GetPtr());
    loader->SetLog(log.GetPtr());
    Ptr<GFx::AS2Support> as2 = Ptr<GFx::AS2Support>::Adopt(new GFx::AS2Support());
    loader->SetState(GFx::State::State_AS2Support, as2.GetPtr());
}

Kit::~Kit()
{
    // Tears down in reverse order: the loader first, then the opener and log references, and the
    // System last.
    delete loader;
    opener.Clear();
    log.Clear();
    delete system;
}

GFx::Movie* Kit::load(const std::string& url)
{
    // Any url not yet in files gets makeSwf's default movie. The definition's reference is dropped
    // on return, and null comes back when CreateMovie fails.
    if (!opener->files.count(url))
    {
        opener->files[url] = makeSwf();
    }
    Ptr<GFx::MovieDef> def = Ptr<GFx::MovieDef>::Adopt(loader->CreateMovie(url.c_str()));
    return def ? def->CreateInstance(GFx::MemoryParams{}) : nullptr;
}

}  // namespace FlashkitTest
