/*
 * Builds the settings file's path and reads it into a GameSettings record, then checks the window
 * size against a limit the caller gives. getConfigFilePath is shared by both other functions.
 * readGameSettings reads every key with its own default and replaces a culture code that does not
 * fit the record's field. A file that is too large or cannot be read is warned about, and the run
 * goes on with defaults. reportImpossibleWindowSize only reports; it changes no setting.
 */
#include "src/game/game_settings.h"

#include <cstring>
#include <string>
#include <string_view>

#include "OS/PlinthFileSystem.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "src/game/game_ini_reader.h"
#include "src/savesystem/savesystem_files.h"

namespace game
{

namespace
{

constexpr const char* kReportUnit = "src\\game\\game_settings";
constexpr const char* kConfigFileName = "config.ini";
constexpr const char* kDefaultCultureCode = "en";

// Whether text is well-formed UTF-8: no stray continuation byte, no sequence
// cut short, no overlong form, no surrogate, nothing above U+10FFFF.
bool isUtf8(std::string_view text)
{
    size_t index = 0;
    while (index < text.size())
    {
        const unsigned char lead = static_cast<unsigned char>(text[index]);
        size_t length = 0;
        uint32_t value = 0;
        uint32_t smallest = 0;
        if (lead < 0x80)
        {
            ++index;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2, value = lead & 0x1F, smallest = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3, value = lead & 0x0F, smallest = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4, value = lead & 0x07, smallest = 0x10000;
        }
        else
        {
            return false;
        }
        // index is below size here, so the subtraction cannot wrap; a lead byte at the very end
        // with its continuation bytes missing fails here.
        if (text.size() - index < length)
        {
            return false;
        }
        for (size_t offset = 1; offset < length; ++offset)
        {
            const unsigned char next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xC0) != 0x80)
            {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        {
            return false;
        }
        index += length;
    }
    return true;
}

// A culture code the record's field holds whole: 1 to 15 bytes of UTF-8 and
// no zero byte to end it early. Nothing is ever cut: half a code would name
// another language, or none.
bool fitsCultureCode(std::string_view code)
{
    // The size must be strictly below kCultureCodeSize (16) to leave room for the terminator, so
    // 15 bytes is the most. A zero byte passes isUtf8 as ASCII, so it is looked for separately.
    return !code.empty() && code.size() < kCultureCodeSize &&
           code.find('\0') == std::string_view::npos && isUtf8(code);
}

}  // namespace

Plinth::PResult getConfigFilePath(char* path)
{
    using namespace savesystem::win32;
    constexpr const char* kFunction = "game::getConfigFilePath";
    if (path == nullptr)
    {
        PLINTH_REPORT_ERROR(kReportUnit, kFunction, "no path buffer was given.");
        return Plinth::PE_NULL_POINTER;
    }
    // Clearing first means every failure path below leaves an empty string, never a partial one.
    std::memset(path, 0, kPathCapacity);

    const std::string folder = getLocalDataFolder();
    if (folder.empty())
    {
        PLINTH_REPORT_ERROR(kReportUnit, kFunction, "failed to find the local app data folder.");
        return Plinth::PE_INVALID_ARGUMENT;
    }
    // Strictly less so that the terminator copied with the folder also fits.
    bool fits = folder.size() < kPathCapacity;
    if (fits)
    {
        std::memcpy(path, folder.c_str(), folder.size() + 1);
    }
    for (const char* name : {kMakerFolder, kProductFolder, kConfigFileName})
    {
        // Once fits is false, && skips further appends, so an overflowing folder or segment stops
        // the building; appendPath reports success as 0.
        fits = fits && appendPath(path, kPathCapacity, name) == 0;
    }
    if (!fits)
    {
        std::memset(path, 0, kPathCapacity);
        PLINTH_REPORT_ERROR(kReportUnit, kFunction,
                            "the path of %s in \"%s\" is longer than %zu bytes.", kConfigFileName,
                            folder.c_str(), kPathCapacity - 1);
        return Plinth::PE_INVALID_ARGUMENT;
    }
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult readGameSettings(GameSettings& settings)
{
    // Sized to the capacity getConfigFilePath requires of its buffer.
    char path[savesystem::win32::kPathCapacity];
    const Plinth::PResult result = getConfigFilePath(path);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }

    bool tooLarge = false;
    int error = 0;
    // The key reads below run whatever happened here, and each names its own default; only the
    // warnings depend on the outcome.
    const IniReader file = IniReader::fromFile(path, kMaxSettingsFileSize, &tooLarge, &error);
    if (tooLarge)
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "%s is larger than %zu bytes, which no settings file is; it is not read, "
                      "and every setting keeps its default\n",
                      path, kMaxSettingsFileSize);
    }
    else if (error != 0 && Plinth::GetFileErrorKind(error) != Plinth::PFileErrorKind::NotFound)
    {
        // No file is the usual case and goes untold; one that is there but
        // cannot be read (a folder, a pipe, a link to a device) is the user's
        // to mend.
        Plinth::Print(Plinth::PRINT_WARNING,
                      "%s; it is not read, and every setting keeps its default\n",
                      savesystem::win32::describeFileFailure(path, error).c_str());
    }
    // These defaults match GameSettings' member initialisers, so a missing key and a missing file
    // give the same record.
    std::string cultureCode = file.readText("General", "CultureCode", kDefaultCultureCode);
    const int32_t width = file.readInteger("Video", "ResolutionWidth", 0);
    const int32_t height = file.readInteger("Video", "ResolutionHeight", 0);
    const int32_t fullscreen = file.readInteger("Video", "Fullscreen", 1);
    const int32_t antialiasing = file.readInteger("Video", "Antialiasing", 1);

    // Checked only after all reads, so a bad code replaces just itself; the video settings still
    // apply.
    if (!fitsCultureCode(cultureCode))
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "%s: CultureCode is not 1 to %zu bytes of UTF-8 text; using \"%s\"\n", path,
                      kCultureCodeSize - 1, kDefaultCultureCode);
        cultureCode = kDefaultCultureCode;
    }

    // Zeroing the whole field gives the terminator, because the copy below is at most 15 bytes
    // after fitsCultureCode.
    std::memset(settings.cultureCode, 0, kCultureCodeSize);
    std::memcpy(settings.cultureCode, cultureCode.data(), cultureCode.size());
    settings.width = width;
    settings.height = height;
    // Only exactly 1 turns these on: Fullscreen=2 or -1 reads as off.
    settings.fullscreen = fullscreen == 1;
    settings.antialiasing = antialiasing == 1;
    return Plinth::PE_NO_ERROR;
}

bool reportImpossibleWindowSize(const GameSettings& settings, uint32_t largestSide)
{
    // A table lets one loop check and name both sides.
    const struct
    {
        const char* key;
        int32_t value;
    } sizes[] = {{"ResolutionWidth", settings.width}, {"ResolutionHeight", settings.height}};
    char path[savesystem::win32::kPathCapacity];
    bool reported = false;
    for (const auto& size : sizes)
    {
        // Zero and negative sizes are skipped, so the default 0 is never reported; the cast is
        // done only after value > 0. With largestSide 16384, a width of 20000 is reported and a
        // height of 0 is not.
        if (size.value > 0 && uint32_t(size.value) > largestSide)
        {
            // The path is looked up once, on the first report. If it cannot be built, the bare
            // file name stands in.
            if (!reported && getConfigFilePath(path) != Plinth::PE_NO_ERROR)
            {
                std::strcpy(path, kConfigFileName);
            }
            Plinth::Print(Plinth::PRINT_ERROR,
                          "%s: [Video] %s=%d is larger than any window can be (%u pixels); the "
                          "window cannot be made with it.\n",
                          path, size.key, size.value, largestSide);
            reported = true;
        }
    }
    return reported;
}

}  // namespace game
