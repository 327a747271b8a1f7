// Where the Flash kit's messages go: one engine print line each, at the
// information level, prefixed "Scaleform: " with the message's channel and
// severity. A movie's trace output passes unchanged.
#pragma once

#include <Scaleform/Kernel.h>

#include <cstddef>

namespace Plinth::PScaleform
{

class PGFxPlayerLog : public Scaleform::Log
{
public:
    static constexpr std::size_t kBufferSize = 16384;

    void LogMessageVarg(Scaleform::LogMessageId id, const char* format, va_list args) override;

    // The line a message gives, written into buffer (kBufferSize bytes);
    // false when the message is dropped (a script message with a severity).
    static bool FormatMessage(char* buffer, Scaleform::LogMessageId id, const char* format,
                              va_list args);
};

}  // namespace Plinth::PScaleform
