/*
 * Writes bytes to a stream, advancing m_position only when write takes all of them. The file
 * writer sends bytes to PStreamFile's descriptor and truncates the file at the current position
 * each time it closes it. The memory writer copies into a caller's buffer of m_capacity bytes.
 */
#include "Serialization/PlinthStreamWriter.h"

#include <cstring>

#include "PlinthError.h"

namespace Plinth::PSerialization
{

// PStreamWriter

PResult PStreamWriter::put(const void* buffer, uint32_t count)
{
    if (!write(buffer, count))
    {
        PLINTH_REPORT_ERROR("Serialization\\PlinthStreamWriter",
                            "Plinth::PSerialization::PStreamWriter::put",
                            "Tried to write %d bytes to stream '%s' but failed",
                            static_cast<int>(count), getPrintableName("UNNAMED"));
        return PE_UNKNOWN_ERROR;
    }
    m_position += count;
    return PE_NO_ERROR;
}

// PStreamWriterFile

PStreamWriterFile::PStreamWriterFile(const char* path) : PStreamWriter(path)
{
    m_lastOpenResult = openForWriting(path);
}

PStreamWriterFile::~PStreamWriterFile()
{
    // Closing with setEnd cuts the file at the last write, dropping any older content past it.
    closeFile(true, getName());
}

PStreamWriterFile* PStreamWriterFile::create(const char* path)
{
    return new PStreamWriterFile(path);
}

bool PStreamWriterFile::close()
{
    return closeFile(true, getName());
}

bool PStreamWriterFile::open(const char* path)
{
    closeFile(true, getName());
    m_lastOpenResult = openForWriting(path);
    setName(path);
    return m_lastOpenResult == PE_NO_ERROR;
}

bool PStreamWriterFile::rewind()
{
    const bool reopened = reopen();
    m_position = 0;
    return reopened;
}

bool PStreamWriterFile::write(const void* buffer, uint32_t count)
{
    return writeFile(buffer, count, getName());
}

// PStreamWriterMemory

bool PStreamWriterMemory::close()
{
    // This only detaches the buffer; it is not freed here.
    m_buffer = nullptr;
    m_capacity = 0;
    return true;
}

bool PStreamWriterMemory::rewind()
{
    m_position = 0;
    return true;
}

bool PStreamWriterMemory::write(const void* buffer, uint32_t count)
{
    // For example, capacity 10, position 8 and count 5 give room 2: two bytes are copied, false is
    // returned, and put leaves m_position at 8.
    const uint32_t room = m_position < m_capacity ? m_capacity - m_position : 0;
    const uint32_t fits = count < room ? count : room;
    if (fits != 0)
    {
        std::memcpy(m_buffer + m_position, buffer, fits);
    }
    return fits == count;
}

}  // namespace Plinth::PSerialization
