/*
 * Maps each result code to its message through a table indexed by the code itself, ending with a
 * null-message entry. The static_assert ties the table's length to PE_RESULT_COUNT, but not the
 * order of its entries. Lookup never checks each entry's second field, so every entry must sit at
 * the index equal to its code.
 */
#include "PlinthResult.h"

namespace Plinth
{

// clang-format off
const PResultMessage g_resultMessages[PE_RESULT_COUNT + 1] = {
    {"No Error", PE_NO_ERROR},                                                          // 0
    {"A pointer argument was set to NULL", PE_NULL_POINTER},                            // 1
    {"An argument value was negative", PE_NEGATIVE_ARGUMENT},                           // 2
    {"An argument value was out of range", PE_OUT_OF_RANGE},                            // 3
    {"An argument string was empty", PE_EMPTY_STRING},                                  // 4
    {"An argument value was invalid", PE_INVALID_ARGUMENT},                             // 5
    {"The data source was corrupt", PE_CORRUPT_DATA},                                   // 6
    {"Insufficient information was given to the function", PE_INSUFFICIENT_INFORMATION},// 7
    {"This function is now obsolete", PE_OBSOLETE},                                     // 8
    {"The function generated an unknown error", PE_UNKNOWN_ERROR},                      // 9
    {"The file does not exist", PE_FILE_NOT_FOUND},                                     // 10
    {"Access to the file was denied", PE_ACCESS_DENIED},                                // 11
    {"The file is write protected", PE_WRITE_PROTECTED},                                // 12
    {"Application is out of memory", PE_OUT_OF_MEMORY},                                // 13
    {"Unable to allocate or lock resource", PE_RESOURCE_UNAVAILABLE},                   // 14
    {"The DLL required is not loaded", PE_DLL_NOT_LOADED},                              // 15
    {"The loaded DLL is an incorrect version", PE_DLL_WRONG_VERSION},                   // 16
    {"Insufficient data was available from the array or file", PE_INSUFFICIENT_DATA},  // 17
    {"An object with the same name already exists", PE_ALREADY_EXISTS},                 // 18
    {"The requested object was not found", PE_NOT_FOUND},                               // 19
    {"The object was of the wrong type", PE_WRONG_TYPE},                                // 20
    {"Some data required has not been correctly initialized before use",
     PE_NOT_INITIALIZED},                                                               // 21
    {"The function is trying to update a value that can only be set once", PE_SET_ONCE},// 22
    {"The function could not complete because it tries to use a feature (or set of "
     "features) not currently supported.", PE_UNSUPPORTED},                             // 23
    {nullptr, PE_RESULT_COUNT},                                                         // end
};
// clang-format on
static_assert(sizeof(g_resultMessages) / sizeof(g_resultMessages[0]) == PE_RESULT_COUNT + 1);

const char* GetResultMessage(uint32_t code)
{
    // Codes at or beyond PE_RESULT_COUNT give nullptr. For example, 13 returns "Application is out
    // of memory", and the end entry is never reached.
    return code < PE_RESULT_COUNT ? g_resultMessages[code].m_message : nullptr;
}

}  // namespace Plinth
