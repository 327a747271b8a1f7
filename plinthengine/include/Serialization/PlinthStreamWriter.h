// Writer streams: a position over an abstract destination, the file writer
// over a POSIX descriptor and the writer into a caller-owned buffer.
#pragma once

#include <cstdint>

#include "Serialization/PlinthStream.h"
#include "Serialization/PlinthStreamFile.h"

namespace Plinth::PSerialization
{

class PStreamWriter : public PStream
{
public:
    using PStream::PStream;

    // Writes count bytes; true when all of them were written. Does not move
    // the position.
    virtual bool write(const void* buffer, uint32_t count) = 0;

    // write; when it succeeds the position advances by count and the result
    // is 0, otherwise PE_UNKNOWN_ERROR after a report and the position stays.
    PResult put(const void* buffer, uint32_t count);

    uint32_t getPosition() const { return m_position; }

protected:
    uint32_t m_position = 0;
};

// Writing an existing file does not empty it: the file is cut where writing
// ended when the writer closes, or when it is destroyed still open.
class PStreamWriterFile : public PStreamFile, public PStreamWriter
{
public:
    // Opens path for writing; the open's result is kept as the last open
    // result.
    explicit PStreamWriterFile(const char* path);
    // Closes the file, cutting it where writing ended.
    ~PStreamWriterFile() override;

    // A new writer from engine memory, or null when memory runs out. Test
    // isOpen for the file.
    static PStreamWriterFile* create(const char* path);

    // Cuts the file at the current offset and closes it. False when that
    // failed (reported).
    bool close() override;
    bool isOpen() const override { return isHandleValid(); }
    // Opens path: stores the result and the name; the position stays. True
    // for result 0.
    bool open(const char* path) override;
    // Closes, opens the file again under its own name; position 0.
    bool rewind() override;
    bool write(const void* buffer, uint32_t count) override;
};

// A caller-owned buffer and its capacity; a null buffer means closed.
template <typename T>
class PStreamMemory
{
public:
    PStreamMemory(T* buffer, uint32_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    T* getBuffer() const { return m_buffer; }
    uint32_t getCapacity() const { return m_capacity; }

protected:
    T* m_buffer;
    uint32_t m_capacity;
};

class PStreamWriterMemory : public PStreamMemory<unsigned char>, public PStreamWriter
{
public:
    PStreamWriterMemory(unsigned char* buffer, uint32_t capacity)
        : PStreamMemory<unsigned char>(buffer, capacity)
    {
    }

    // Forgets the buffer; true.
    bool close() override;
    bool isOpen() const override { return m_buffer != nullptr; }
    // A memory writer cannot be opened by name: false, nothing changes.
    bool open(const char*) override { return false; }
    // Position 0; true.
    bool rewind() override;
    // Copies what fits between the position and the capacity; true when all
    // count bytes fitted.
    bool write(const void* buffer, uint32_t count) override;
};

}  // namespace Plinth::PSerialization
