// Byte-order helpers of the save files: fields are stored little-endian, and a
// file found in the other byte order is read with every multi-byte field
// reversed as a whole. Independent of the byte order of the machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serialization
{

// Appends fields to a byte buffer in little-endian order.
class ByteWriter
{
public:
    explicit ByteWriter(uint8_t* bytes) : m_bytes(bytes) {}

    void putU8(uint32_t value) { m_bytes[m_offset++] = static_cast<uint8_t>(value); }
    void putU32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
        {
            putU8(value >> shift);
        }
    }
    void putU64(uint64_t value)
    {
        putU32(static_cast<uint32_t>(value));
        putU32(static_cast<uint32_t>(value >> 32));
    }
    void putZeros(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            putU8(0);
        }
    }
    size_t offset() const { return m_offset; }

private:
    uint8_t* m_bytes;
    size_t m_offset = 0;
};

// Takes fields from a byte buffer: little-endian, or big-endian when swapped.
class ByteReader
{
public:
    ByteReader(const uint8_t* bytes, bool swapped) : m_bytes(bytes), m_swapped(swapped) {}

    uint8_t getU8() { return m_bytes[m_offset++]; }
    uint32_t getU32() { return static_cast<uint32_t>(getUnsigned(4)); }
    uint64_t getU64() { return getUnsigned(8); }
    // Whether the next count bytes are all zero; passes over them.
    bool getZeros(size_t count)
    {
        uint8_t any = 0;
        for (size_t i = 0; i < count; ++i)
        {
            any |= getU8();
        }
        return any == 0;
    }
    size_t offset() const { return m_offset; }

private:
    uint64_t getUnsigned(int size)
    {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
        {
            const int byte = m_swapped ? size - 1 - i : i;
            value |= uint64_t{m_bytes[m_offset + byte]} << (8 * i);
        }
        m_offset += size_t(size);
        return value;
    }

    const uint8_t* m_bytes;
    bool m_swapped;
    size_t m_offset = 0;
};

}  // namespace serialization
