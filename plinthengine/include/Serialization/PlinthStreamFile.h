// The file part of the file streams: one POSIX file descriptor, opened by a
// UTF-8 path. Every failed system call is reported through HandleLastError.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth::PSerialization
{

class PStreamFile
{
public:
    PStreamFile() = default;
    PStreamFile(const PStreamFile&) = delete;
    PStreamFile& operator=(const PStreamFile&) = delete;
    // Closes a descriptor still open (without moving the end of the file).
    ~PStreamFile();

    bool isHandleValid() const { return m_handle >= 0; }

    // Opens an existing file for reading: 0; PE_NULL_POINTER for a null path; PE_FILE_NOT_FOUND
    // when it cannot be opened or is a folder; PE_CORRUPT_DATA when it holds more bytes than a
    // signed 32-bit size. size receives the file's size, or -1 when the file
    // has none (a pipe, a device) or it cannot be read.
    PResult openForReading(const char* path, int32_t& size);
    // Opens a regular file for writing, creating it when missing and keeping
    // its bytes otherwise; writing starts at the beginning. 0; PE_NULL_POINTER
    // for a null path; PE_WRITE_PROTECTED when the path exists but cannot be
    // written (a folder, a pipe, a device, a read-only file), found without
    // waiting on a pipe; PE_FILE_NOT_FOUND when it cannot be opened at all.
    PResult openForWriting(const char* path);

    // Closes the descriptor; with setEnd the file first ends at the current
    // offset. False when truncating or closing failed (reported); the
    // descriptor is gone either way. Nothing to close: true.
    bool closeFile(bool setEnd, const char* name);
    // Reads up to count bytes, fewer only at the end of the file or on an
    // error (reported). 0 when closed.
    uint32_t readFile(void* buffer, uint32_t count, const char* name);
    // Writes all count bytes; false when closed or on an error (reported).
    bool writeFile(const void* buffer, uint32_t count, const char* name);
    // Moves the file offset forward by count; count, or 0 when closed or on
    // an error (reported).
    uint32_t seekForward(uint32_t count, const char* name);

protected:
    int m_handle = -1;
};

}  // namespace Plinth::PSerialization
