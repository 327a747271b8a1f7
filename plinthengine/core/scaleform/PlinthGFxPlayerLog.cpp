/*
 * Formats the kit's log messages and prints them as engine information lines. Each message gets a
 * "Scaleform: " prefix, followed by a channel word and a severity word read from bit fields of the
 * message id. It is written into a per-thread buffer and ends in a newline unless it is on the
 * script channel. Script-channel messages that carry a severity are dropped.
 */
#include "scaleform/PlinthGFxPlayerLog.h"

#include <cstdio>
#include <cstring>

#include "PlinthPrint.h"

namespace Plinth::PScaleform
{

namespace
{

const char* SeverityText(Scaleform::LogMessageId id)
{
    // Bits 16 to 19 of the id select the severity; any other value gives no word.
    switch (id & 0xF0000)
    {
        case Scaleform::LogMessageType_Warning:
            return "Warning: ";
        case Scaleform::LogMessageType_Error:
            return "Error: ";
        case Scaleform::LogMessageType_Assert:
            return "Assert: ";
        default:
            return "";
    }
}

const char* ChannelText(Scaleform::LogMessageId id)
{
    // Bits 12 to 15 select the channel; a channel not listed here gives an empty word.
    switch (id & 0xF000)
    {
        case Scaleform::LogChannel_General:
            return "General ";
        case Scaleform::LogChannel_Debug:
            return "Debug ";
        case Scaleform::LogChannel_Render:
            return "Render ";
        case Scaleform::LogChannel_Script:
            return "Script ";
        case Scaleform::LogChannel_Parse:
            return "Parse ";
        case Scaleform::LogChannel_Action:
            return "Action ";
        case Scaleform::LogChannel_Memory:
            return "Memory ";
        case Scaleform::LogChannel_Performance:
            return "Performance ";
        default:
            return "";
    }
}

}  // namespace

bool PGFxPlayerLog::FormatMessage(char* buffer, Scaleform::LogMessageId id, const char* format,
                                  va_list args)
{
    const char* severity = SeverityText(id);
    const bool script = (id & 0xF000) == Scaleform::LogChannel_Script;
    // Returning false makes LogMessageVarg print nothing. Script warnings, errors and asserts are
    // dropped, while plain script output still passes.
    if (script && severity[0] != '\0')
    {
        return false;
    }
    int used = std::snprintf(buffer, kBufferSize, "Scaleform: %s%s", ChannelText(id), severity);
    // snprintf returns a negative count on an encoding error. Clamping it to 0 makes the message
    // text start at the beginning of the buffer.
    used = used < 0 ? 0 : used;
    std::vsnprintf(buffer + used, kBufferSize - std::size_t(used), format, args);
    if (!script)
    {
        // The break always fits: the text is cut to make room for it.
        std::size_t length = std::strlen(buffer);
        // For a full buffer, strlen gives kBufferSize - 1. The length drops to kBufferSize - 2,
        // the newline overwrites the last character, and the terminator lands in the final byte.
        if (length > kBufferSize - 2)
        {
            length = kBufferSize - 2;
        }
        buffer[length] = '\n';
        buffer[length + 1] = '\0';
    }
    return true;
}

void PGFxPlayerLog::LogMessageVarg(Scaleform::LogMessageId id, const char* format, va_list args)
{
    // Each thread has its own buffer, so threads that log at the same time do not overwrite each
    // other's text.
    static thread_local char s_buffer[kBufferSize];
    if (FormatMessage(s_buffer, id, format, args))
    {
        PrintString(PRINT_INFORMATION, s_buffer);
    }
}

}  // namespace Plinth::PScaleform
