/*
 * Reads a stream's bytes and keeps m_position as the count of bytes consumed so far. get, skip and
 * getAll all go through read and skipBytes, which PStreamReaderFile maps onto PStreamFile's
 * descriptor calls. getAll reads to the end into a PArray. It sizes the array from m_size when the
 * size is known, and gathers a chain of 2048-byte blocks when m_size is negative.
 */
#include "Serialization/PlinthStreamReader.h"

#include <cstring>

#include "PlinthError.h"
#include "PlinthMemory.h"

namespace Plinth::PSerialization
{

namespace
{

constexpr const char* kUnit = "Serialization\\PlinthStreamReader";

// Streams of unknown size are read in blocks of this many bytes.
constexpr uint32_t kBlockSize = 2048;

// One block of a read of unknown size. m_used holds the bytes read into it, and blocks are linked
// in read order.
struct ReadBlock
{
    ReadBlock* m_next;
    uint32_t m_used;
    unsigned char m_bytes[kBlockSize];
};

void FreeChain(ReadBlock* block)
{
    while (block != nullptr)
    {
        ReadBlock* next = block->m_next;
        Free(block);
        block = next;
    }
}

// Leaves count elements in bytes, keeping its storage and its not-owned bit;
// owned storage of no elements is freed.
void SetCountKeepingStorage(PArray<unsigned char, 1>& bytes, uint32_t count)
{
    // Storage the array does not own is kept even at zero elements; only owned storage is released
    // through clear.
    if (count == 0 && !bytes.isBorrowed())
    {
        bytes.clear();
        return;
    }
    // The new count goes into the count word together with the old not-owned flag, so shrinking
    // never reallocates.
    bytes.setStorage(bytes.getElements(), count | (bytes.getCountWord() & kArrayNotOwned));
}

}  // namespace

// PStreamReader

uint32_t PStreamReader::get(void* buffer, uint32_t count)
{
    const uint32_t got = read(buffer, count);
    // The position advances by what was actually read, so after a short read m_position still
    // matches the true offset.
    m_position += got;
    return got;
}

PResult PStreamReader::getWithCheck(void* buffer, uint32_t count)
{
    const uint32_t got = get(buffer, count);
    if (got < count)
    {
        PLINTH_REPORT_ERROR(
            kUnit, "Plinth::PSerialization::PStreamReader::getWithCheck",
            "Tried to read %d bytes from stream but only read %d (already read %d bytes from '%s')",
            static_cast<int>(count), static_cast<int>(got), static_cast<int>(m_position),
            getPrintableName("UNNAMED"));
        return PE_UNKNOWN_ERROR;
    }
    return PE_NO_ERROR;
}

void PStreamReader::skip(uint32_t count)
{
    if (count != 0)
    {
        // m_position moves by what skipBytes reports, which can be less than count.
        m_position += skipBytes(count);
    }
}

PResult PStreamReader::getAllOfUnknownSize(PArray<unsigned char, 1>& bytes, uint32_t terminator,
                                           uint32_t& total)
{
    ReadBlock* first = nullptr;
    // link points at the slot that takes the next block, so appending needs no walk to the tail.
    ReadBlock** link = &first;
    total = 0;
    for (;;)
    {
        ReadBlock* block = static_cast<ReadBlock*>(Allocate(sizeof(ReadBlock)));
        // The array's count word cannot hold more than 31 bits.
        if (block == nullptr || total > kArrayMaximumCount - kBlockSize - terminator)
        {
            Free(block);
            FreeChain(first);
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PSerialization::PStreamReader::getAll",
                                "Insufficient memory to read all of stream '%s' (%u bytes read)",
                                getPrintableName("UNNAMED"), total);
            return PE_OUT_OF_MEMORY;
        }
        block->m_next = nullptr;
        block->m_used = get(block->m_bytes, kBlockSize);
        *link = block;
        link = &block->m_next;
        total += block->m_used;
        // Only a read of 0 bytes ends the loop; a short block is kept and reading goes on. The
        // empty last block stays in the chain and is freed by the copy loop.
        if (block->m_used == 0)
        {
            break;
        }
    }

    // The array grows only when it is too small. A larger array keeps its storage and is cut down
    // to the final count at the end of getAll.
    if (bytes.getCount() < total + terminator)
    {
        const PResult result = bytes.resize(total + terminator);
        if (result != PE_NO_ERROR)
        {
            FreeChain(first);
            return result;
        }
    }
    unsigned char* destination = bytes.getElements();
    for (ReadBlock* block = first; block != nullptr;)
    {
        if (block->m_used != 0)
        {
            std::memcpy(destination, block->m_bytes, block->m_used);
            destination += block->m_used;
        }
        ReadBlock* next = block->m_next;
        Free(block);
        block = next;
    }
    if (terminator != 0)
    {
        *destination = 0;
    }
    return PE_NO_ERROR;
}

PResult PStreamReader::getAll(PArray<unsigned char, 1>& bytes, bool addTerminator)
{
    const uint32_t terminator = addTerminator ? 1 : 0;
    uint32_t got = 0;
    if (m_size < 0)
    {
        const PResult result = getAllOfUnknownSize(bytes, terminator, got);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    else
    {
        // For example, m_size 100 and m_position 40 leave 60 bytes, so the array needs 61 with the
        // terminator. A position past m_size leaves 0.
        const int64_t left = int64_t(m_size) - int64_t(m_position);
        const uint32_t remaining = left > 0 ? static_cast<uint32_t>(left) : 0;
        if (bytes.getCount() < remaining + terminator)
        {
            const PResult result = bytes.resize(remaining + terminator);
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
        got = remaining != 0 ? get(bytes.getElements(), remaining) : 0;
        // The terminator follows what arrived: a file that shrank since it
        // was opened leaves no unread bytes inside the text.
        if (terminator != 0)
        {
            bytes[got] = 0;
        }
    }
    // The final count is got plus the terminator. For example, if 58 bytes arrive into an array
    // sized 61, the terminator makes the count 59 and the array is shrunk to that.
    const uint32_t count = got + terminator;
    if (count < bytes.getCount())
    {
        SetCountKeepingStorage(bytes, count);
    }
    return PE_NO_ERROR;
}

// PStreamReaderFile

PStreamReaderFile::PStreamReaderFile(const char* path) : PStreamReader(path)
{
    // m_size receives the file size, or -1 when the size is unknown.
    openForReading(path, m_size);
}

PStreamReaderFile::~PStreamReaderFile()
{
    closeFile(false, getName());
}

bool PStreamReaderFile::close()
{
    // A reader leaves the file's end where it is.
    return closeFile(false, getName());
}

bool PStreamReaderFile::open(const char* path)
{
    closeFile(false, getName());
    m_lastOpenResult = openForReading(path, m_size);
    setName(path);
    m_position = 0;
    return m_lastOpenResult == PE_NO_ERROR;
}

bool PStreamReaderFile::rewind()
{
    // reopen closes the file and opens it again under its own name; m_position is reset here even
    // when that fails.
    const bool reopened = reopen();
    m_position = 0;
    return reopened;
}

uint32_t PStreamReaderFile::read(void* buffer, uint32_t count)
{
    return readFile(buffer, count, getName());
}

uint32_t PStreamReaderFile::skipBytes(uint32_t count)
{
    return seekForward(count, getName());
}

}  // namespace Plinth::PSerialization
