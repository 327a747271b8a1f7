/*
 * Turns an FMOD result code into a message by searching a fixed table of codes front to back; any
 * code not in the table, including ones the kit never returns, gets a generic fallback instead of
 * null.
 */
#include "fmod_errors.h"

namespace
{

struct ErrorText
{
    FMOD_RESULT code;
    const char* text;
};

// clang-format off
constexpr ErrorText kErrorTexts[] = {
    {FMOD_OK,                      "No errors."},
    {FMOD_ERR_INITIALIZED,         "Cannot call this command after the system has been initialized."},
    {FMOD_ERR_INVALID_HANDLE,      "An invalid object handle was used."},
    {FMOD_ERR_INVALID_PARAM,       "An invalid parameter was passed to this function."},
    {FMOD_ERR_MEMORY,              "Not enough memory or resources."},
    {FMOD_ERR_OUTPUT_CREATEBUFFER, "The output could not create its sound buffer."},
    {FMOD_ERR_OUTPUT_INIT,         "The output could not be started; no output device is available."},
    {FMOD_ERR_UNINITIALIZED,       "This command failed because the system has not been initialized."},
    {FMOD_ERR_UNSUPPORTED,         "This command is not supported by this kit."},
};
// clang-format on

}  // namespace

const char* FMOD_ErrorString(FMOD_RESULT errcode)
{
    // A linear scan is enough for nine entries; if a code appeared twice, the first entry would
    // win.
    for (const ErrorText& entry : kErrorTexts)
    {
        if (entry.code == errcode)
        {
            return entry.text;
        }
    }
    // Never null, so callers can print the result directly.
    return "Unknown error.";
}
