// libFuzzer entry: outside bytes as a movie file. The header is read whole,
// from its first bytes as the loader reads them, and by the loader itself
// over a file that tells its length or does not. Every way must agree: a
// prefix that reads must give the whole file's header, and so must the
// loader.
#include <Scaleform/GFx/Loader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Scaleform;

namespace
{

// The first byte picks the reading: bit 0 zlib support, bit 1 a file that
// does not tell its length.
constexpr uint8_t kZlib = 1;
// Bit 1 set means InputFile's GetLength returns -1, so the loader must read the movie without
// being told its size.
constexpr uint8_t kUnknownLength = 2;

// Backs the Scaleform System's heap with the C library's aligned allocator, so the process's
// memory tools see every block the loader takes and frees.
class HeapOnMalloc : public SysAlloc
{
public:
    void* Alloc(std::size_t size, std::size_t alignment) override
    {
        // std::aligned_alloc needs a size that is a whole multiple of the alignment, so the size
        // is rounded up: 10 bytes at alignment 8 gives (10 + 7) / 8 * 8 = 16.
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    bool Free(void* block, std::size_t, std::size_t) override
    {
        std::free(block);
        return true;
    }
    // Always moves to a fresh block and copies the smaller of the two sizes. If the new block
    // cannot be had, the old one is kept and null is returned; a null old block makes this a plain
    // Alloc.
    void* Realloc(void* oldBlock, std::size_t oldSize, std::size_t newSize,
                  std::size_t alignment) override
    {
        void* block = Alloc(newSize, alignment);
        if (block && oldBlock)
        {
            std::memcpy(block, oldBlock, oldSize < newSize ? oldSize : newSize);
            Free(oldBlock, oldSize, alignment);
        }
        return block;
    }
};

// Serves the input bytes as a file from memory without owning them. The bytes must outlive every
// file the opener hands out.
class InputFile : public GFx::File
{
public:
    InputFile(const uint8_t* data, std::size_t size, bool tellsLength)
        : m_data(data), m_size(size), m_tellsLength(tellsLength)
    {
    }
    std::int64_t GetLength() override { return m_tellsLength ? std::int64_t(m_size) : -1; }
    std::int64_t Read(void* buffer, std::int64_t size) override
    {
        // Reads past the end give 0 bytes rather than running off m_data: with m_size 10 and m_at
        // 8, a read of 5 copies 2.
        const std::size_t count = std::min(std::size_t(size), m_size - m_at);
        std::memcpy(buffer, m_data + m_at, count);
        m_at += count;
        return std::int64_t(count);
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    // Read position, from 0 to m_size; each file opened starts at 0.
    std::size_t m_at = 0;
    bool m_tellsLength;
};

// Ignores the name asked for and opens a new InputFile over the same bytes on each call. The three
// fields must be set before the loader opens anything.
class InputOpener : public GFx::FileOpener
{
public:
    Ptr<GFx::File> OpenFile(const char*, std::string*) override
    {
        return Ptr<GFx::File>::Adopt(new InputFile(data, size, tellsLength));
    }
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    bool tellsLength = true;
};

// Two readings agree when these seven header fields match.
bool SameHeader(const GFx::SwfHeaderInfo& a, const GFx::SwfHeaderInfo& b)
{
    return a.Compressed == b.Compressed && a.Version == b.Version && a.FileLength == b.FileLength &&
           a.StageWidth == b.StageWidth && a.StageHeight == b.StageHeight &&
           a.FrameRate == b.FrameRate && a.FrameCount == b.FrameCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HeapOnMalloc s_heap;
    // Both are static, so the heap and the System it backs are made once and stay up for every
    // input.
    static System s_system(MemoryHeap::HeapDesc{}, &s_heap);
    // An empty input has no mode byte, so there is nothing to check.
    if (size < 1)
    {
        return 0;
    }
    const bool zlib = (data[0] & kZlib) != 0;
    const bool tellsLength = (data[0] & kUnknownLength) == 0;
    ++data;
    --size;

    GFx::SwfHeaderInfo whole;
    std::string error;
    // This is the whole file, so the parse may not ask for more. An error message must be given
    // exactly when the status is not Ok.
    const GFx::SwfHeaderStatus status = GFx::ParseSwfHeader(data, size, zlib, &whole, &error);
    if (status == GFx::SwfHeaderStatus::NeedsMoreData ||
        error.empty() != (status == GFx::SwfHeaderStatus::Ok))
    {
        std::abort();
    }
    // Prefixes of 0, 1, 3, 7, 15 and so on bytes, under the full size, so a long input costs only
    // a logarithmic number of parses: size 10 tries 0, 1, 3 and 7.
    for (std::size_t prefix = 0; prefix < size; prefix = prefix * 2 + 1)
    {
        GFx::SwfHeaderInfo part;
        // The prefix parse is also told the full size. A prefix may fail or ask for more, but if
        // it reads, the whole must have read too and given the same header.
        if (GFx::ParseSwfHeader(data, prefix, size, zlib, &part, &error) ==
                GFx::SwfHeaderStatus::Ok &&
            (status != GFx::SwfHeaderStatus::Ok || !SameHeader(part, whole)))
        {
            std::abort();
        }
    }

    Ptr<InputOpener> opener = Ptr<InputOpener>::Adopt(new InputOpener());
    opener->data = data;
    opener->size = size;
    opener->tellsLength = tellsLength;
    // This stays null without the zlib bit, so a compressed movie must then fail in the loader as
    // it did in the parse.
    Ptr<GFx::ZlibSupport> zlibState;
    if (zlib)
    {
        zlibState = Ptr<GFx::ZlibSupport>::Adopt(new GFx::ZlibSupport());
    }
    GFx::Loader loader(opener.GetPtr(), zlibState.GetPtr());
    Ptr<GFx::MovieDef> def = Ptr<GFx::MovieDef>::Adopt(loader.CreateMovie("input.swf"));
    // The loader must make a movie exactly when the whole-buffer parse succeeded, and its header
    // must match that parse.
    if (bool(def) != (status == GFx::SwfHeaderStatus::Ok) ||
        (def && !SameHeader(def->GetHeader(), whole)))
    {
        std::abort();
    }
    return 0;
}
