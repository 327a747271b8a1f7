// Reader streams: a position and a size over an abstract source, and the
// file reader over a POSIX descriptor.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "Serialization/PlinthStream.h"
#include "Serialization/PlinthStreamFile.h"

namespace Plinth::PSerialization
{

class PStreamReader : public PStream
{
public:
    using PStream::PStream;

    // Reads up to count bytes; the bytes read. Does not move the position.
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    // Passes over up to count bytes; the bytes skipped. Does not move the
    // position.
    virtual uint32_t skipBytes(uint32_t count) = 0;

    // read, then the position advances by the bytes read; returns them.
    uint32_t get(void* buffer, uint32_t count);
    // get, and 0 when all count bytes arrived, else PE_UNKNOWN_ERROR after a report.
    PResult getWithCheck(void* buffer, uint32_t count);
    // skipBytes for a count other than 0, the position advancing by the
    // bytes skipped.
    void skip(uint32_t count);
    // Reads the rest of the stream into bytes, with a zero after the bytes
    // read when addTerminator is set. The array is reallocated only when it
    // holds fewer elements than needed, and ends up with min(its count, bytes
    // read + terminator) elements. 0, or PE_OUT_OF_MEMORY when memory runs out.
    PResult getAll(PArray<unsigned char, 1>& bytes, bool addTerminator);

    uint32_t getPosition() const { return m_position; }
    // Total bytes, -1 when unknown.
    int32_t getSize() const { return m_size; }

protected:
    PResult getAllOfUnknownSize(PArray<unsigned char, 1>& bytes, uint32_t terminator,
                                uint32_t& total);

    uint32_t m_position = 0;
    int32_t m_size = -1;
};

class PStreamReaderFile : public PStreamFile, public PStreamReader
{
public:
    // No file and no name.
    PStreamReaderFile() = default;
    // Opens path for reading and takes the file's size. The last open result
    // stays 11: callers test isOpen.
    explicit PStreamReaderFile(const char* path);
    // Closes the file.
    ~PStreamReaderFile() override;

    bool close() override;
    bool isOpen() const override { return isHandleValid(); }
    // Opens path: stores the result and the name, position 0, the file's size
    // (-1 when unknown). True for result 0.
    bool open(const char* path) override;
    // Closes and opens the file again under its own name.
    bool rewind() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t skipBytes(uint32_t count) override;
};

}  // namespace Plinth::PSerialization
