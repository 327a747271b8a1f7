// The game's user settings: window size, fullscreen, antialiasing and the
// culture code, read once per run from config.ini in the user's local data
// folder, before the engine starts. The file is never written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PlinthResult.h"

namespace game
{

constexpr size_t kCultureCodeSize = 16;

// The largest settings file read, in bytes. The file is a few lines; a larger
// one is told and read as no file, so that every setting keeps its default.
constexpr size_t kMaxSettingsFileSize = 1024 * 1024;

// What config.ini holds; the member initialisers are the values that stay
// when the file or a key is missing.
struct GameSettings
{
    int32_t width = 0;   // window width in pixels, whatever the file says
    int32_t height = 0;  // window height in pixels
    uint8_t fullscreen = 1;
    uint8_t antialiasing = 1;                   // multisampling on
    char cultureCode[kCultureCodeSize] = "en";  // UTF-8, zero-terminated
};

// The settings file's path: the local data folder, then "Quillfen",
// "Orevault" and "config.ini". path must hold savesystem::win32::kPathCapacity
// bytes; it is cleared first. 0 and the path; PE_NULL_POINTER when path is null;
// PE_INVALID_ARGUMENT (path empty) when the local data folder is unknown or the path does not fit.
Plinth::PResult getConfigFilePath(char* path);

// Reads config.ini into settings:
//   [General] CultureCode       text, default "en"
//   [Video]   ResolutionWidth   integer, default 0, used as it is
//             ResolutionHeight  integer, default 0, used as it is
//             Fullscreen        integer, default 1, on only when exactly 1
//             Antialiasing      integer, default 1, on only when exactly 1
// A missing or unreadable file is no failure: every setting takes its default.
// One that is there but cannot be read (a folder, a pipe, a link to a device,
// no permission) is told with a warning that names it and why.
// A culture code must be 1 to 15 bytes of UTF-8 without a zero byte to fit
// the record's field; any other value (one that is longer, or not UTF-8) is
// replaced by "en" with a warning, and the other settings still apply.
// 0; or the code of getConfigFilePath, the record untouched.
Plinth::PResult readGameSettings(GameSettings& settings);

// Reports (level 3) each window size in settings that is larger than
// largestSide, a window the window layer cannot make, naming config.ini's
// path, the setting and its value: the run ends when the window is made, and
// the window's own error does not say where the size came from. Whether any
// was reported.
bool reportImpossibleWindowSize(const GameSettings& settings, uint32_t largestSide);

}  // namespace game
