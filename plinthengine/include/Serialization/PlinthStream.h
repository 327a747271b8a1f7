// Engine byte streams: the common base of readers and writers, with the result
// of the last open and the stream's name. The serialization module stands on
// engine memory, the error report and the engine's containers.
#pragma once

#include "PlinthMemory.h"
#include "PlinthResult.h"
#include "PlinthString.h"

namespace Plinth::PSerialization
{

class PStream : public PMemoryBase
{
public:
    // Last open result 11 and an owned copy of name (null, or a copy that
    // cannot be allocated, leaves the stream unnamed).
    explicit PStream(const char* name = nullptr);
    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;
    virtual ~PStream() = default;

    // Idempotent; true when the stream ended up closed.
    virtual bool close() = 0;
    virtual bool isOpen() const = 0;
    // Opens the stream on name; true when that succeeded.
    virtual bool open(const char* name) = 0;
    // Back to position 0; true when the stream could go there.
    virtual bool rewind() = 0;

    PResult getLastOpenResult() const { return m_lastOpenResult; }
    // The name, or null for an unnamed stream.
    const char* getName() const { return m_name.c_str(); }
    // The name as reports quote it: unnamedText for an unnamed stream.
    const char* getPrintableName(const char* unnamedText) const
    {
        return m_name.c_str() != nullptr ? m_name.c_str() : unnamedText;
    }

protected:
    void setName(const char* name);
    // Closes, then opens again under the stream's own name; true when both
    // succeeded.
    bool reopen();

    PResult m_lastOpenResult = PE_ACCESS_DENIED;
    PString m_name;
};

}  // namespace Plinth::PSerialization
