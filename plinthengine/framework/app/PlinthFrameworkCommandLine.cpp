#include <strings.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "PlinthPrint.h"
#include "framework/PlinthFrameworkCommandLine.h"

namespace Plinth::PFramework
{

namespace
{

struct PResolutionName
{
    const char* m_name;
    int32_t m_id;
};

// The output resolutions by name; the empty row ends the table and its id
// (4) means "not found".
// clang-format off
constexpr PResolutionName kResolutionNames[] = {
    {"480i",  0},  // 0
    {"480p",  0},  // 1
    {"576i",  1},  // 2
    {"576p",  1},  // 3
    {"720i",  2},  // 4
    {"720p",  2},  // 5
    {"1080i", 3},  // 6
    {"1080p", 3},  // 7
    {"",      4},  // 8
};
// clang-format on
static_assert(std::size(kResolutionNames) == 9);

// Width and height of each resolution id.
// clang-format off
constexpr uint32_t kResolutionSizes[][2] = {
    {720,  480},   // 0
    {720,  576},   // 1
    {1280, 720},   // 2
    {1920, 1080},  // 3
};
// clang-format on
static_assert(std::size(kResolutionSizes) == 4);

int32_t FindResolution(const char* name)
{
    const PResolutionName* row = kResolutionNames;
    while (row->m_name[0] != '\0' && strcasecmp(row->m_name, name) != 0)
    {
        ++row;
    }
    return row->m_id;
}

// A decimal integer as the C library reads one, clamped to 32 bits: "abc"
// reads 0.
int32_t ReadInteger(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

// A fixed time step: the text read as a decimal number, 0 when it is not
// one. Infinities, NaN and numbers past a float's range are no time step a
// frame can take either and read 0 as well.
float ReadTimeStep(const char* text)
{
    const double value = std::strtod(text, nullptr);
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : 0.0f;
}

void ReportSizeChange(const char* dimension, uint32_t oldSize, uint32_t newSize)
{
    if (newSize != oldSize)
    {
        Print(PRINT_INFORMATION,
              "The window %s has been changed from %d to %d due to the \"resolution\" command "
              "line argument\n",
              dimension, oldSize, newSize);
    }
}

void ApplyResolution(const char* name, PWindowSettings* settings)
{
    const int32_t id = FindResolution(name);
    if (id >= static_cast<int32_t>(std::size(kResolutionSizes)))
    {
        Print(PRINT_INFORMATION, "The window output resolution is unsupported\n");
        return;
    }
    const uint32_t width = kResolutionSizes[id][0];
    const uint32_t height = kResolutionSizes[id][1];
    ReportSizeChange("width", settings->m_width, width);
    ReportSizeChange("height", settings->m_height, height);
    settings->m_width = width;
    settings->m_height = height;
    settings->m_resolutionID = id;
}

void ApplyMultisampleCount(const char* text, PWindowSettings* settings)
{
    const int32_t count = ReadInteger(text);
    if (count != settings->m_multisampleCount)
    {
        Print(PRINT_INFORMATION,
              "The number of MSAA samples has been changed from %d to %d due to the \"msaa\" "
              "command line argument\n",
              settings->m_multisampleCount, count);
    }
    settings->m_multisampleCount = count;
}

// "0" turns vertical sync on and "1" off; any other value leaves it on, and
// the message names the state it now has.
void ApplyVerticalSync(const char* text, PWindowSettings* settings)
{
    const bool verticalSync = ReadInteger(text) != 1;
    if (verticalSync != settings->m_verticalSync)
    {
        Print(PRINT_INFORMATION,
              "V sync has been toggled due to the \"vsync\" command line argument (now %s)\n",
              verticalSync ? "ON" : "OFF");
    }
    settings->m_verticalSync = verticalSync;
}

// The host's number follows one character that is skipped ("host=#1234").
// Nothing follows an empty value, which names no host.
uint32_t ReadHostWindow(const char* text)
{
    if (text[0] == '\0')
    {
        return 0;
    }
    return static_cast<uint32_t>(std::strtoul(text + 1, nullptr, 10));
}

enum class PMatch
{
    WHOLE,
    PREFIX,
};

enum class PSwitch
{
    HELP,
    SCRIPT,
    LOG,
    INPUT,
    TIMESTEP,
    RESOLUTION,
    MSAA,
    VSYNC,
    HOST,
};

struct PSwitchRow
{
    const char* m_text;
    PMatch m_match;
    PSwitch m_switch;
};

// Matched in this order, case-sensitively; the first match applies.
// clang-format off
constexpr PSwitchRow kSwitches[] = {
    {"h",           PMatch::WHOLE,  PSwitch::HELP},        // 0
    {"help",        PMatch::WHOLE,  PSwitch::HELP},        // 1
    {"?",           PMatch::WHOLE,  PSwitch::HELP},        // 2
    {"script=",     PMatch::PREFIX, PSwitch::SCRIPT},      // 3
    {"log=",        PMatch::PREFIX, PSwitch::LOG},         // 4
    {"input=",      PMatch::PREFIX, PSwitch::INPUT},       // 5
    {"timestep=",   PMatch::PREFIX, PSwitch::TIMESTEP},    // 6
    {"resolution=", PMatch::PREFIX, PSwitch::RESOLUTION},  // 7
    {"msaa=",       PMatch::PREFIX, PSwitch::MSAA},        // 8
    {"vsync=",      PMatch::PREFIX, PSwitch::VSYNC},       // 9
    {"host=",       PMatch::PREFIX, PSwitch::HOST},        // 10
};
// clang-format on
static_assert(std::size(kSwitches) == 11);

const PSwitchRow* FindSwitch(const char* text, const char** rest)
{
    for (const PSwitchRow& row : kSwitches)
    {
        const size_t length = std::strlen(row.m_text);
        const bool matches = row.m_match == PMatch::WHOLE
                                 ? std::strcmp(text, row.m_text) == 0
                                 : std::strncmp(text, row.m_text, length) == 0;
        if (matches)
        {
            *rest = text + length;
            return &row;
        }
    }
    return nullptr;
}

uint32_t s_hostWindow = 0;

}  // namespace

uint32_t GetHostWindow()
{
    return s_hostWindow;
}

void SetHostWindow(uint32_t windowID)
{
    s_hostWindow = windowID;
}

PCommandLine& GetCommandLine()
{
    static PCommandLine s_commandLine;
    return s_commandLine;
}

PResult processCommandLine(bool* help, int32_t count, char** arguments, PWindowSettings* settings)
{
    PCommandLine& commandLine = GetCommandLine();
    for (int32_t index = 0; index < count; ++index)
    {
        const char* argument = arguments[index];
        if (argument[0] != '-' && argument[0] != '/')
        {
            continue;
        }
        const char* rest = nullptr;
        const PSwitchRow* row = FindSwitch(argument + 1, &rest);
        if (row == nullptr)
        {
            continue;
        }
        switch (row->m_switch)
        {
            case PSwitch::HELP:
                *help = true;
                break;
            case PSwitch::SCRIPT:
                commandLine.m_scriptPath = rest;
                break;
            case PSwitch::LOG:
                commandLine.m_inputLogPath = rest;
                break;
            case PSwitch::INPUT:
                commandLine.m_replayLogPath = rest;
                break;
            case PSwitch::TIMESTEP:
                commandLine.m_fixedTimeStep = ReadTimeStep(rest);
                break;
            case PSwitch::RESOLUTION:
                ApplyResolution(rest, settings);
                break;
            case PSwitch::MSAA:
                ApplyMultisampleCount(rest, settings);
                break;
            case PSwitch::VSYNC:
                ApplyVerticalSync(rest, settings);
                break;
            case PSwitch::HOST:
                SetHostWindow(ReadHostWindow(rest));
                break;
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
