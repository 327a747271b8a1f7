// PResult: the result code of every engine operation, 0 for success, each code
// with one fixed message.
#pragma once

#include <cstdint>

namespace Plinth
{

enum PResult : uint32_t
{
    PE_NO_ERROR = 0,
    PE_NULL_POINTER = 1,
    PE_NEGATIVE_ARGUMENT = 2,
    PE_OUT_OF_RANGE = 3,
    PE_EMPTY_STRING = 4,
    PE_INVALID_ARGUMENT = 5,
    PE_CORRUPT_DATA = 6,
    PE_INSUFFICIENT_INFORMATION = 7,
    PE_OBSOLETE = 8,
    PE_UNKNOWN_ERROR = 9,
    PE_FILE_NOT_FOUND = 10,
    PE_ACCESS_DENIED = 11,
    PE_WRITE_PROTECTED = 12,
    PE_OUT_OF_MEMORY = 13,
    PE_RESOURCE_UNAVAILABLE = 14,
    PE_DLL_NOT_LOADED = 15,
    PE_DLL_WRONG_VERSION = 16,
    PE_INSUFFICIENT_DATA = 17,
    PE_ALREADY_EXISTS = 18,
    PE_NOT_FOUND = 19,
    PE_WRONG_TYPE = 20,
    PE_NOT_INITIALIZED = 21,
    PE_SET_ONCE = 22,
    PE_UNSUPPORTED = 23,
    PE_RESULT_COUNT = 24,
};

// One row of the message table. The table runs in code order and is closed by
// a row with no message and the code PE_RESULT_COUNT.
struct PResultMessage
{
    const char* m_message;
    PResult m_code;
};

extern const PResultMessage g_resultMessages[PE_RESULT_COUNT + 1];

// The fixed message of a code; null for a value outside the table.
const char* GetResultMessage(uint32_t code);

}  // namespace Plinth
