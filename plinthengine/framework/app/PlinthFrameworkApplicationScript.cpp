#include "framework/PlinthFrameworkApplicationScript.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "OS/PlinthFileSystem.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "framework/PlinthFrameworkApplication.h"
#include "framework/PlinthInputKeys.h"

namespace Plinth::PFramework
{

namespace
{

using Record = PApplicationScriptProxy::_PInputBuffer;

constexpr const char* kUnit = "framework\\PlinthFrameworkApplicationScript";

constexpr int kTraceLevel = 0;
constexpr int kWarningLevel = 1;
constexpr int kInfoLevel = 2;

// The replay records of the run, the play position and the once-per-run
// warnings.
PArray<Record> s_records;
uint32_t s_playPosition = 0;
bool s_warnedUnusableRecord = false;
bool s_warnedMissingKeyboard = false;
bool s_warnedUnknownIdentifier = false;

bool IsSpace(char character)
{
    return std::isspace(static_cast<unsigned char>(character)) != 0;
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
    {
        return false;
    }
    for (size_t index = 0; index < left.size(); ++index)
    {
        if (std::tolower(static_cast<unsigned char>(left[index])) !=
            std::tolower(static_cast<unsigned char>(right[index])))
        {
            return false;
        }
    }
    return true;
}

// A whole decimal number in [minimum, maximum]; false for anything else
// (empty text, signs where none may be, trailing text, overflow).
bool ParseInteger(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value)
{
    size_t index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == '-' || text[index] == '+'))
    {
        negative = text[index] == '-';
        ++index;
    }
    if (index == text.size())
    {
        return false;
    }
    int64_t magnitude = 0;
    for (; index < text.size(); ++index)
    {
        const char digit = text[index];
        if (digit < '0' || digit > '9')
        {
            return false;
        }
        magnitude = magnitude * 10 + (digit - '0');
        if (magnitude > (int64_t(1) << 40))
        {
            return false;
        }
    }
    value = negative ? -magnitude : magnitude;
    return value >= minimum && value <= maximum;
}

// A whole decimal number of seconds that a float holds: infinities, NaN and
// numbers past a float's range are refused.
bool ParseSeconds(const char* text, double& value)
{
    if (text == nullptr || *text == '\0' || IsSpace(*text))
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value) &&
           std::fabs(value) <= FLT_MAX;
}

// Cuts the text at its first comma after the first character.
void CutAtComma(char* text)
{
    if (text[0] != '\0')
    {
        if (char* comma = std::strchr(text + 1, ','))
        {
            *comma = '\0';
        }
    }
}

// Reads a whole file into text with a terminating zero: 0 or the system's
// error number. Scripts and logs are regular files: a pipe or a device (a
// FIFO without a writer, /dev/zero) is refused before anything is read, so
// that no read waits for ever or runs on without end.
int ReadWholeFile(const char* path, PArray<char, 1>& text)
{
    PRegularFileReader file;
    if (const int error = file.open(path))
    {
        return error;
    }
    // The text and its zero are counted in 32 bits, as every file stream's.
    if (file.getSize() > INT32_MAX)
    {
        return EFBIG;
    }
    const auto size = static_cast<uint32_t>(file.getSize());
    if (text.resize(size + 1) != PE_NO_ERROR)
    {
        return ENOMEM;
    }
    size_t done = 0;
    if (const int error = file.read(text.getElements(), size, done))
    {
        return error;
    }
    // A file cut while it was read ends where the read ended.
    text[static_cast<uint32_t>(done)] = '\0';
    return done == size || text.resizeWithPreserve(static_cast<uint32_t>(done) + 1) == PE_NO_ERROR
               ? 0
               : ENOMEM;
}

// An input log's text: PE_NOT_FOUND (after the print) when it cannot be read.
PResult ReadInputLog(const char* path, PArray<char, 1>& text)
{
    if (const int error = ReadWholeFile(path, text))
    {
        Print(kInfoLevel, "Error opening : %s (%s)\n", path, DescribeFileError(error));
        return PE_NOT_FOUND;
    }
    return PE_NO_ERROR;
}

// Calls fn(line) for each line ended by '\n'; a last line without one is
// not read.
template <typename Function>
void ForEachLine(std::string_view text, Function&& function)
{
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
        {
            return;
        }
        function(text.substr(start, end - start));
        start = end + 1;
    }
}

// The frame number before a line's first ':'.
bool ReadFrameNumber(std::string_view line, uint32_t& frame)
{
    const size_t colon = line.find(':');
    int64_t value = 0;
    if (colon == std::string_view::npos ||
        !ParseInteger(line.substr(0, colon), 0, UINT32_MAX, value))
    {
        return false;
    }
    frame = static_cast<uint32_t>(value);
    return true;
}

// Copies text and its terminating zero into a field; false (nothing
// copied) when it does not fit.
template <size_t Size>
bool CopyIntoField(char (&field)[Size], std::string_view text)
{
    if (text.size() >= Size)
    {
        return false;
    }
    // An empty view may carry no data pointer at all.
    if (!text.empty())
    {
        std::memcpy(field, text.data(), text.size());
    }
    field[text.size()] = '\0';
    return true;
}

// Null for an index past the mapper's keyboards, or without an application
// (a log parsed on its own has no keyboards).
PInputDeviceKeyboard* Keyboard(PApplication* application, uint32_t index)
{
    return application != nullptr && index < kMapperKeyboardCount
               ? application->getInputMapper()->m_keyboards[index]
               : nullptr;
}

// Button names of the button commands and the pad buttons they press.
struct PButtonName
{
    const char* m_name;
    int32_t m_buttonId;
};
// clang-format off
constexpr PButtonName kButtonNames[] = {
    {"Square", 11},
    {"Cross", 12},
    {"Circle", 13},
    {"Triangle", 14},
    {"Select", 19},
    {"Start", 20},
    {"Up", 23},
    {"Right", 24},
    {"Down", 25},
    {"Left", 26},
};
// clang-format on

// The logical key of the argument's first character on keyboard 0, or null
// when there is no keyboard 0 or the character has no key.
uint8_t* KeyOfCharacter(PApplication* application, const char* arguments)
{
    PInputDeviceKeyboard* keyboard = Keyboard(application, 0);
    const int32_t keyId = CharacterToKeyId(static_cast<unsigned char>(arguments[0]) & 0x7F);
    if (keyId == 0)
    {
        Print(kWarningLevel, "No key for the character '%c' of a key command\n", arguments[0]);
        return nullptr;
    }
    return keyboard != nullptr ? &keyboard->m_logicalState[keyId - kFirstKeyId] : nullptr;
}

// The logical state of the named button on the pad (pad 0 unless given).
// False (after the print) for a name that is not a button while the pad
// exists; true with a null state without the pad.
bool ButtonOfName(PApplication* application, const char* name, uint8_t*& state,
                  uint32_t padIndex = 0)
{
    state = nullptr;
    PInputDevicePad* pad = application->getInputMapper()->m_pads[padIndex];
    if (pad == nullptr)
    {
        return true;
    }
    for (const PButtonName& button : kButtonNames)
    {
        if (EqualsIgnoringCase(button.m_name, name))
        {
            state = &pad->m_logicalButtons[button.m_buttonId - kFirstPadButtonId];
            return true;
        }
    }
    Print(kInfoLevel, "Unrecognised argument '%s' passed to Buttonpress()\n", name);
    return false;
}

bool HasArgument(PApplication* application, const char* arguments)
{
    return application != nullptr && arguments != nullptr && arguments[0] != '\0';
}

// --- The commands ---------------------------------------------------------

PResult CommandFrames(PApplication* application, char*)
{
    PApplicationScriptProxy* proxy = application->getScriptProxy();
    return proxy != nullptr ? proxy->stepScriptFrame() : PE_NULL_POINTER;
}

PResult CommandTimestep(PApplication* application, char* arguments)
{
    double seconds = 0.0;
    if (!ParseSeconds(arguments, seconds))
    {
        Print(kWarningLevel, "Timestep(%s): not a number of seconds; ignored\n", arguments);
        return PE_NO_ERROR;
    }
    application->setTimestep(static_cast<float>(seconds));
    return PE_NO_ERROR;
}

PResult CommandFramerate(PApplication* application, char* arguments)
{
    CutAtComma(arguments);
    Print(kInfoLevel, "Framerate:%s: %f %d\n", arguments,
          static_cast<double>(application->getFrameRate()),
          static_cast<int>(application->getFrameCount()));
    return PE_NO_ERROR;
}

PResult CommandNothing(PApplication*, char*)
{
    return PE_NO_ERROR;
}

// The file name of RenderFrame's argument: the screenshot cuts it at the
// first comma after its first character.
std::string_view ScreenshotName(std::string_view argument)
{
    return argument.substr(0, argument.empty() ? 0 : argument.find(',', 1));
}

// A path that names a file inside the working folder: relative, without a
// root, and without a ".." part that could climb out of it.
bool IsInsideWorkingFolder(std::string_view name)
{
    const std::filesystem::path path(name);
    if (name.empty() || path.has_root_path())
    {
        return false;
    }
    for (const std::filesystem::path& part : path)
    {
        if (part == "..")
        {
            return false;
        }
    }
    return true;
}

PResult CommandRenderFrame(PApplication* application, char* arguments)
{
    const PResult rendered = application->render();
    const PResult captured = application->screenshot(arguments);
    return rendered != PE_NO_ERROR ? rendered : captured;
}

// An input log's RenderFrame. Logs travel with bug reports, so the
// screenshot goes into a new file only: it never replaces a file (the game's
// own content lies in the working folder) and never passes through a link.
// That is checked as the file is written, since files can appear between the
// log's reading and its frame; a screenshot that cannot be written so is
// skipped with its line, and the replay goes on.
void ReplayRenderFrame(PApplication* application, const Record& record)
{
    application->render();
    int fileError = 0;
    if (application->screenshotToNewFile(record.m_parameters, fileError) == PE_NO_ERROR ||
        fileError == 0)
    {
        return;
    }
    const std::string_view name = ScreenshotName(record.m_parameters);
    // ELOOP is a link on the way here, not a loop of links.
    const bool taken = fileError == EEXIST;
    const bool linked = fileError == ELOOP;
    Print(kWarningLevel, "Input log line %u skipped: the screenshot '%.*s' %s%s\n", record.m_line,
          int(name.size()), name.data(),
          taken    ? "names a file or link that is there already"
          : linked ? "passes through a link"
                   : "cannot be written as a new file: ",
          taken || linked ? "" : DescribeFileError(fileError));
}

PResult CommandKeypress(PApplication* application, char* arguments)
{
    if (!HasArgument(application, arguments))
    {
        return PE_NO_ERROR;
    }
    uint8_t* key = KeyOfCharacter(application, arguments);
    if (key != nullptr)
    {
        *key = 1;
    }
    const PResult result = application->processInput();
    if (key != nullptr && result == PE_NO_ERROR)
    {
        *key = 0;
    }
    return result;
}

PResult SetKey(PApplication* application, char* arguments, uint8_t state)
{
    if (HasArgument(application, arguments))
    {
        if (uint8_t* key = KeyOfCharacter(application, arguments))
        {
            *key = state;
        }
    }
    return PE_NO_ERROR;
}

PResult CommandKeyDown(PApplication* application, char* arguments)
{
    return SetKey(application, arguments, 1);
}

PResult CommandKeyUp(PApplication* application, char* arguments)
{
    return SetKey(application, arguments, 0);
}

PResult CommandButtonpress(PApplication* application, char* arguments)
{
    if (!HasArgument(application, arguments))
    {
        return PE_NO_ERROR;
    }
    uint8_t* button = nullptr;
    if (!ButtonOfName(application, arguments, button))
    {
        return PE_INVALID_ARGUMENT;
    }
    if (button != nullptr)
    {
        *button = 1;
    }
    const PResult result = application->processInput();
    if (button != nullptr && result == PE_NO_ERROR)
    {
        *button = 0;
    }
    return result;
}

// Sets the named button of the pad; nothing without the pad.
PResult SetButton(PApplication* application, const char* name, uint8_t state, uint32_t padIndex = 0)
{
    uint8_t* button = nullptr;
    if (!ButtonOfName(application, name, button, padIndex))
    {
        return PE_INVALID_ARGUMENT;
    }
    if (button != nullptr)
    {
        *button = state;
    }
    return PE_NO_ERROR;
}

PResult CommandButtonDown(PApplication* application, char* arguments)
{
    return HasArgument(application, arguments) ? SetButton(application, arguments, 1) : PE_NO_ERROR;
}

PResult CommandButtonUp(PApplication* application, char* arguments)
{
    return HasArgument(application, arguments) ? SetButton(application, arguments, 0) : PE_NO_ERROR;
}

// PadButtonDown(pad,name) and PadButtonUp(pad,name): the button commands for
// any pad of the mapper, counted from 0, so that scripts can play several
// players on pads.
PResult SetPadButton(PApplication* application, char* arguments, uint8_t state)
{
    if (!HasArgument(application, arguments))
    {
        return PE_NO_ERROR;
    }
    const std::string_view text(arguments);
    const size_t comma = text.find(',');
    int64_t padIndex = 0;
    if (comma == std::string_view::npos ||
        !ParseInteger(text.substr(0, comma), 0, kMapperPadCount - 1, padIndex))
    {
        Print(kWarningLevel, "Pad button command (%s): not a pad number and a button name\n",
              arguments);
        return PE_INVALID_ARGUMENT;
    }
    return SetButton(application, arguments + comma + 1, state, uint32_t(padIndex));
}

PResult CommandPadButtonDown(PApplication* application, char* arguments)
{
    return SetPadButton(application, arguments, 1);
}

PResult CommandPadButtonUp(PApplication* application, char* arguments)
{
    return SetPadButton(application, arguments, 0);
}

PResult CommandMousepress(PApplication* application, char* arguments)
{
    if (!HasArgument(application, arguments))
    {
        return PE_NO_ERROR;
    }
    const std::string_view text(arguments);
    const size_t comma = text.find(',');
    int64_t x = 0;
    int64_t y = 0;
    if (comma == std::string_view::npos ||
        !ParseInteger(text.substr(0, comma), INT32_MIN, INT32_MAX, x) ||
        !ParseInteger(text.substr(comma + 1), INT32_MIN, INT32_MAX, y))
    {
        Print(kWarningLevel, "Mousepress(%s): not a position x,y; ignored\n", arguments);
        return PE_NO_ERROR;
    }
    PInputMapper& mapper = *application->getInputMapper();
    mapper.m_leftDown = 1;
    mapper.m_activity = 1;
    mapper.m_x = static_cast<int32_t>(x);
    mapper.m_y = static_cast<int32_t>(y);
    mapper.m_dx = 0;
    mapper.m_dy = 0;
    const PResult result = application->processInput();
    mapper.m_leftDown = 0;
    return result;
}

PResult CommandInputSource(PApplication* application, char* arguments)
{
    PApplicationScriptProxy* proxy = application->getScriptProxy();
    if (proxy == nullptr)
    {
        return PE_NULL_POINTER;
    }
    CutAtComma(arguments);
    return proxy->loadInputLog(application, arguments);
}

PResult CommandEcho(PApplication*, char* arguments)
{
    Print(kInfoLevel, "%s\n", arguments);
    return PE_NO_ERROR;
}

PResult CommandQuit(PApplication* application, char*)
{
    application->setExitRequested(true);
    return PE_NO_ERROR;
}

}  // namespace

// --- Script text ----------------------------------------------------------

PApplicationScriptBuffer::PApplicationScriptBuffer(const char* path)
    : m_origin(std::string("'") + path + "'")
{
    if (const int error = ReadWholeFile(path, m_text))
    {
        m_text.clear();
        Print(kWarningLevel, "Unable to get open reader stream to file '%s' (%s)\n", path,
              DescribeFileError(error));
        return;
    }
    resetCursor();
}

PApplicationScriptBuffer::PApplicationScriptBuffer(const char* text, size_t length,
                                                   const char* origin)
    : m_origin(origin)
{
    if (length >= UINT32_MAX || m_text.resize(static_cast<uint32_t>(length) + 1) != PE_NO_ERROR)
    {
        return;
    }
    if (length != 0)
    {
        std::memcpy(m_text.getElements(), text, length);
    }
    m_text[static_cast<uint32_t>(length)] = '\0';
    resetCursor();
}

void PApplicationScriptBuffer::resetCursor()
{
    m_cursor = m_text.getElements();
    // The end is the terminating zero.
    m_end = m_cursor + m_text.getCount() - 1;
    // Editors on some systems open a UTF-8 text with a byte order mark; it is
    // no part of the first command. Anywhere else those bytes are text.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (std::string_view(m_cursor, size_t(m_end - m_cursor)).starts_with(kByteOrderMark))
    {
        m_cursor += kByteOrderMark.size();
    }
}

// --- Commands and parsing -------------------------------------------------

PResult PApplicationScript::addCommand(PApplicationScriptHandler handler, const char* name)
{
    if (m_commandCount == m_commands.getCount())
    {
        const uint32_t capacity = m_commandCount < 8 ? 16 : m_commandCount * 2;
        const PResult result = m_commands.resizeWithPreserve(capacity);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    PApplicationScriptCommand& command = m_commands[m_commandCount++];
    command.m_handler = handler;
    std::snprintf(command.m_name, sizeof(command.m_name), "%s", name);
    command.m_flags = 0;
    return PE_NO_ERROR;
}

const PApplicationScriptCommand* PApplicationScript::findCommand(std::string_view name) const
{
    for (uint32_t index = 0; index < m_commandCount; ++index)
    {
        if (EqualsIgnoringCase(m_commands[index].m_name, name))
        {
            return &m_commands[index];
        }
    }
    return nullptr;
}

bool PApplicationScript::parseCommand(char*& name, char*& arguments)
{
    name = nullptr;
    arguments = nullptr;
    if (m_cursor == nullptr)
    {
        return false;
    }
    for (;;)
    {
        while (m_cursor < m_end && IsSpace(*m_cursor))
        {
            m_line += *m_cursor == '\n' ? 1 : 0;
            ++m_cursor;
        }
        if (m_cursor < m_end && *m_cursor == '#')
        {
            char* newline =
                static_cast<char*>(std::memchr(m_cursor, '\n', size_t(m_end - m_cursor)));
            m_cursor = newline != nullptr ? newline : m_end;
            continue;
        }
        break;
    }
    if (m_cursor >= m_end)
    {
        return false;
    }
    char* start = m_cursor;
    // Text that holds no '(' holds no command: the script ends there.
    if (std::memchr(start, '(', size_t(m_end - start)) == nullptr)
    {
        return false;
    }
    // A '(' or ')' of a later line is never this command's, so no command
    // takes a line break into its argument.
    char* lineEnd = static_cast<char*>(std::memchr(start, '\n', size_t(m_end - start)));
    lineEnd = lineEnd != nullptr ? lineEnd : m_end;
    char* open = static_cast<char*>(std::memchr(start, '(', size_t(lineEnd - start)));
    char* close = static_cast<char*>(std::memchr(start, ')', size_t(lineEnd - start)));
    // The command is cut where it ends, at the first white space after its
    // ')', or, without both parentheses, with its line; the cursor goes on
    // after the cut, past the line break cut.
    char* end = lineEnd;
    if (open != nullptr && close != nullptr)
    {
        end = close + 1;
        while (end < m_end && !IsSpace(*end))
        {
            ++end;
        }
    }
    // Text glued after the ')' (a path's own parenthesis, a second command
    // without white space before it) would otherwise be dropped unseen.
    const bool glued = close != nullptr && end != close + 1;
    m_cursor = end < m_end ? end + 1 : m_end;
    m_commandLine = m_line;
    m_line += uint32_t(std::count(start, m_cursor, '\n'));
    *end = '\0';
    if (open == nullptr || close == nullptr || open == start || open > close || glued)
    {
        // Its text as the line shows it, without the white space before the
        // line's break (a CR).
        while (end > start && IsSpace(end[-1]))
        {
            *--end = '\0';
        }
        Print(kInfoLevel, "Badly formed command %s\n", start);
        name = start;
        return false;
    }
    *open = '\0';
    *close = '\0';
    name = start;
    arguments = open + 1;
    return true;
}

PResult PApplicationScript::stopAtCommand(PResult result, const char* name, const char* arguments)
{
    if (result != PE_NO_ERROR && m_stopLine == 0)
    {
        m_stopLine = m_commandLine;
        m_stopCommand = arguments != nullptr ? std::string(name) + "(" + arguments + ")" : name;
    }
    return result;
}

PResult PApplicationScript::executeNextCommand()
{
    if (m_framesRemaining != 0)
    {
        --m_framesRemaining;
        const PApplicationScriptCommand* frames = findCommand("Frames");
        char noArguments[] = "";
        return stopAtCommand(frames != nullptr ? frames->m_handler(m_application, noArguments)
                                               : PE_INSUFFICIENT_DATA,
                             m_commandName, m_commandArguments);
    }
    char* name = nullptr;
    char* arguments = nullptr;
    if (!parseCommand(name, arguments))
    {
        // The end of the script stops nothing; a badly formed command does.
        return name != nullptr ? stopAtCommand(PE_INSUFFICIENT_DATA, name, nullptr)
                               : PE_INSUFFICIENT_DATA;
    }
    m_commandName = name;
    m_commandArguments = arguments;
    if (EqualsIgnoringCase(name, "Frames"))
    {
        int64_t count = 0;
        if (!ParseInteger(arguments, 0, UINT32_MAX, count))
        {
            Print(kWarningLevel, "Frames(%s): not a frame count; ignored\n", arguments);
            return PE_NO_ERROR;
        }
        m_framesRemaining = static_cast<uint32_t>(count);
        return PE_NO_ERROR;
    }
    if (const PApplicationScriptCommand* command = findCommand(name))
    {
        // A command may cut its arguments further; the stop names them whole.
        const std::string whole = arguments;
        return stopAtCommand(command->m_handler(m_application, arguments), name, whole.c_str());
    }
    Print(kInfoLevel, "Unrecognised command %s(%s)\n", name, arguments);
    return stopAtCommand(PE_INSUFFICIENT_DATA, name, arguments);
}

// --- The proxy ------------------------------------------------------------

PApplicationScriptProxy::PApplicationScriptProxy(PApplication* application, const char* path)
    : PApplicationScript(path)
{
    m_application = application;
    registerCommands();
}

PApplicationScriptProxy::PApplicationScriptProxy(PApplication* application, PFromText,
                                                 const char* text, size_t length,
                                                 const char* origin)
    : PApplicationScript(text, length, origin)
{
    m_application = application;
    registerCommands();
}

PApplicationScriptProxy::~PApplicationScriptProxy()
{
    ClearInputRecords();
}

void PApplicationScriptProxy::registerCommands()
{
    // clang-format off
    static constexpr struct
    {
        PApplicationScriptHandler m_handler;
        const char* m_name;
    } kCommands[] = {
        {CommandFrames, "Frames"},
        {CommandTimestep, "Timestep"},
        {CommandFramerate, "Framerate"},
        {CommandNothing, "MinFramerate"},
        {CommandRenderFrame, "RenderFrame"},
        {CommandKeypress, "Keypress"},
        {CommandKeyDown, "KeyDown"},
        {CommandKeyUp, "KeyUp"},
        {CommandButtonpress, "Buttonpress"},
        {CommandButtonDown, "ButtonDown"},
        {CommandButtonUp, "ButtonUp"},
        {CommandMousepress, "Mousepress"},
        {CommandInputSource, "InputSource"},
        {CommandNothing, "Expect"},
        {CommandEcho, "Echo"},
        {CommandQuit, "Quit"},
        {CommandPadButtonDown, "PadButtonDown"},
        {CommandPadButtonUp, "PadButtonUp"},
    };
    // clang-format on
    static_assert(std::size(kCommands) == 18);
    for (const auto& command : kCommands)
    {
        if (addCommand(command.m_handler, command.m_name) != PE_NO_ERROR)
        {
            return;
        }
    }
}

PArray<Record>& PApplicationScriptProxy::GetInputRecords()
{
    return s_records;
}

uint32_t PApplicationScriptProxy::GetInputPlayPosition()
{
    return s_playPosition;
}

void PApplicationScriptProxy::ClearInputRecords()
{
    s_records.clear();
    s_playPosition = 0;
}

PResult PApplicationScriptProxy::loadInputLog(PApplication* application, const char* path)
{
    PArray<char, 1> text;
    const PResult result = ReadInputLog(path, text);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    return parseInputLog(application, text.getElements(), text.getCount() - 1);
}

PResult PApplicationScriptProxy::parseInputLog(PApplication* application, const char* text,
                                               size_t length)
{
    const std::string_view log(text, length);
    uint32_t recordLines = 0;
    ForEachLine(log,
                [&](std::string_view line)
                {
                    if (!line.empty() && line[0] != '#' && line.find(':') != std::string_view::npos)
                    {
                        ++recordLines;
                    }
                });
    ClearInputRecords();
    PResult result = s_records.resize(recordLines);
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    uint32_t stored = 0;
    uint32_t lineNumber = 0;
    ForEachLine(
        log,
        [&](std::string_view line)
        {
            ++lineNumber;
            if (line.empty() || line[0] == '#' || line.find(':') == std::string_view::npos)
            {
                return;
            }
            // Lines that cannot be read whole are left out, so that no record
            // holds a cut name or a frame that would stall the replay.
            const auto skip = [&](const char* reason)
            { Print(kWarningLevel, "Input log line %u skipped: %s\n", lineNumber, reason); };
            Record record;
            record.m_line = lineNumber;
            if (!ReadFrameNumber(line, record.m_frame))
            {
                skip("no frame number");
                return;
            }
            const size_t firstColon = line.find(':');
            const size_t secondColon = line.find(':', firstColon + 1);
            const std::string_view kind =
                line.substr(firstColon + 1, secondColon == std::string_view::npos
                                                ? std::string_view::npos
                                                : secondColon - firstColon - 1);
            const std::string_view rest = secondColon == std::string_view::npos
                                              ? std::string_view()
                                              : line.substr(secondColon + 1);
            if (kind.substr(0, 2) == "KB")
            {
                int64_t values[3] = {};
                std::string_view fields = rest;
                for (int64_t& value : values)
                {
                    const size_t colon = fields.find(':');
                    if (!ParseInteger(fields.substr(0, colon), INT32_MIN, INT32_MAX, value))
                    {
                        skip("bad keyboard key numbers");
                        return;
                    }
                    fields = colon == std::string_view::npos ? std::string_view()
                                                             : fields.substr(colon + 1);
                }
                // Key indices past the keyboard's 256 keys or states outside
                // a signed byte would write outside the key states.
                if (values[1] < 0 || values[1] >= int64_t(kKeyStateCount) || values[2] < -128 ||
                    values[2] > 127)
                {
                    skip("keyboard key out of range");
                    return;
                }
                record.m_keyboard = values[0] >= 0 && values[0] < 7 ? uint8_t(values[0]) : 7;
                record.m_keyIndex = uint8_t(values[1]);
                record.m_state = int8_t(values[2]);
                if (record.m_keyboard < kMapperKeyboardCount &&
                    Keyboard(application, record.m_keyboard) != nullptr)
                {
                    record.m_kind = Record::kKeyboardKey;
                }
                else if (!s_warnedMissingKeyboard)
                {
                    s_warnedMissingKeyboard = true;
                    Print(kWarningLevel,
                          "No Keyboard found for input stream (no more warnings).\n");
                }
            }
            else if (kind.substr(0, 2) == "IK")
            {
                const size_t colon = rest.find(':');
                const std::string_view name = rest.substr(0, colon);
                if (!CopyIntoField(record.m_actionName, name))
                {
                    skip("input action name longer than 127 characters");
                    return;
                }
                if (!name.empty())
                {
                    int64_t value = 0;
                    if (colon == std::string_view::npos || colon + 3 > rest.size() ||
                        rest[colon + 2] != ':' ||
                        !ParseInteger(rest.substr(colon + 3), -128, 255, value))
                    {
                        skip("bad input action sign or value");
                        return;
                    }
                    record.m_sign = rest[colon + 1] == '+' ? 1 : 2;
                    record.m_value = uint8_t(value);
                }
                record.m_kind = Record::kInputAction;
            }
            else if (const PApplicationScriptCommand* command = findCommand(kind))
            {
                // A log replays input; loading another log or stepping frames
                // from inside the replay would pull the records away under it.
                if (command->m_handler == CommandInputSource || command->m_handler == CommandFrames)
                {
                    skip("command not allowed inside an input log");
                    return;
                }
                const std::string_view parameters =
                    rest.empty() ? rest : rest.substr(0, rest.size() - 1);
                if (!CopyIntoField(record.m_parameters, parameters))
                {
                    skip("command parameters longer than 131 characters");
                    return;
                }
                // Logs travel with bug reports: the one file a log's commands
                // write, a screenshot, stays inside the working folder, and
                // goes into a new file there when it is written
                // (ReplayRenderFrame).
                if (command->m_handler == CommandRenderFrame)
                {
                    const std::string_view name = ScreenshotName(record.m_parameters);
                    if (!IsInsideWorkingFolder(name))
                    {
                        Print(kWarningLevel,
                              "Input log line %u skipped: the screenshot '%.*s' is not a path "
                              "inside the working folder\n",
                              lineNumber, int(name.size()), name.data());
                        return;
                    }
                }
                record.m_kind = Record::kScriptCommand;
                record.m_command = command;
                Print(kInfoLevel, "Found embedded script command: <%s> params: <%s> @ frame %d\n",
                      command->m_name, record.m_parameters, int(record.m_frame));
            }
            else if (!s_warnedUnknownIdentifier)
            {
                s_warnedUnknownIdentifier = true;
                Print(kWarningLevel, "Unknown input identifier: <%.*s> (no more warnings).\n",
                      int(kind.size()), kind.data());
            }
            s_records[stored++] = record;
        });
    return s_records.resizeWithPreserve(stored);
}

bool PApplicationScriptProxy::applyInputRecord(PApplication* application, const Record& record,
                                               uint32_t frame)
{
    switch (record.m_kind)
    {
        case Record::kKeyboardKey:
        {
            Print(kTraceLevel, "INPUT:%d:%s:%d:%d:%d @ frame=%d\n", int(record.m_frame), "KB",
                  int(record.m_keyboard), int(record.m_keyIndex), int(record.m_state), int(frame));
            PInputDeviceKeyboard* keyboard = Keyboard(application, record.m_keyboard);
            if (keyboard == nullptr)
            {
                return false;
            }
            keyboard->m_logicalState[record.m_keyIndex] = uint8_t(record.m_state);
            return true;
        }
        case Record::kInputAction:
        {
            Print(kTraceLevel, "INPUT:%d:%s:%s:%s:%d @ frame=%d\n", int(record.m_frame), "IK",
                  record.m_actionName, record.m_sign == 1 ? "+" : "-", int(record.m_value),
                  int(frame));
            static PInputTypeSemantic* const s_keyType = FindInputType("Key");
            PInputMapper& mapper = *application->getInputMapper();
            PInputDeviceKeyboard* keyboard = Keyboard(application, 0);
            bool written = false;
            for (const PInputAction* action : mapper.m_inputActions)
            {
                if (keyboard == nullptr || action->m_name != record.m_actionName)
                {
                    continue;
                }
                for (const PInputSource* source : action->m_inputSources)
                {
                    if (source->m_typeSemantic != s_keyType ||
                        source->m_kindDescriptor != PInputSourceKey::GetClassDescriptor())
                    {
                        continue;
                    }
                    const auto* key = static_cast<const PInputSourceKey*>(source);
                    const int32_t keyId =
                        record.m_sign == 1 ? key->m_positiveKeyId : key->m_negativeKeyId;
                    // A source without that key ("Empty") has nothing to press.
                    if (record.m_sign != 0 && keyId >= kFirstKeyId && keyId <= kLastKeyId)
                    {
                        keyboard->m_logicalState[keyId - kFirstKeyId] = record.m_value;
                        written = true;
                    }
                }
            }
            if (!written)
            {
                Print(kWarningLevel, "Couldn't map input action (%s) to input device.\n",
                      record.m_actionName);
            }
            return written;
        }
        case Record::kScriptCommand:
        {
            Print(kTraceLevel, "INPUT:%d:%s:%s @ frame=%d\n", int(record.m_frame),
                  record.m_command->m_name, record.m_parameters, int(frame));
            if (record.m_command->m_handler == CommandRenderFrame)
            {
                ReplayRenderFrame(application, record);
                return false;
            }
            char parameters[kInputParameterSize];
            std::memcpy(parameters, record.m_parameters, sizeof(parameters));
            record.m_command->m_handler(application, parameters);
            return false;
        }
        default:
            if (!s_warnedUnusableRecord)
            {
                s_warnedUnusableRecord = true;
                Print(kWarningLevel, "Unknown input identifier found (no more warnings).\n");
            }
            return false;
    }
}

PResult PApplicationScriptProxy::countInputLogFrames(const char* path, uint32_t& lastFrame)
{
    lastFrame = 0;
    PArray<char, 1> text;
    const PResult result = ReadInputLog(path, text);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The largest frame, not the last line's: a log edited by hand may go
    // back in frames, and its records wait in file order until the replay
    // passes the frames before them. The replay steps one frame past it, in
    // a 32-bit count, so the last frame of all is one it never reaches.
    uint32_t lineNumber = 0;
    uint32_t unreachableLine = 0;
    ForEachLine(std::string_view(text.getElements(), text.getCount() - 1),
                [&](std::string_view line)
                {
                    ++lineNumber;
                    uint32_t frame = 0;
                    if (!ReadFrameNumber(line, frame))
                    {
                        return;
                    }
                    if (frame == UINT32_MAX && unreachableLine == 0)
                    {
                        unreachableLine = lineNumber;
                    }
                    lastFrame = frame > lastFrame ? frame : lastFrame;
                });
    if (unreachableLine != 0)
    {
        PLINTH_REPORT_ERROR(kUnit,
                            "Plinth::PFramework::PApplicationScriptProxy::countInputLogFrames",
                            "Input log '%s' line %u: frame %u is past the last frame a replay "
                            "can step to (%u)",
                            path, unreachableLine, UINT32_MAX, UINT32_MAX - 1);
        return PE_OUT_OF_RANGE;
    }
    return PE_NO_ERROR;
}

PResult PApplicationScriptProxy::stepScriptFrame()
{
    PApplication& application = *m_application;
    // A scripted run resizes only on its first frame.
    application.m_resizePending = false;

    const uint32_t recordCount = s_records.getCount();
    if (recordCount != 0)
    {
        bool changed = false;
        const uint32_t frameCount = application.m_frameCount;
        while (s_playPosition < recordCount && s_records[s_playPosition].m_frame < frameCount)
        {
            const Record& record = s_records[s_playPosition++];
            changed |= applyInputRecord(&application, record, record.m_frame);
        }
        while (s_playPosition < recordCount && s_records[s_playPosition].m_frame == frameCount)
        {
            changed |= applyInputRecord(&application, s_records[s_playPosition++], frameCount);
        }
        if (changed)
        {
            const PResult result = application.processInput();
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
        if (s_playPosition >= s_records.getCount())
        {
            ClearInputRecords();
        }
    }

    if (application.canExit())
    {
        ClearInputRecords();
        return PE_NO_ERROR;
    }
    const PResult result = application.stepFrame();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The scripted frame function counted this frame already.
    --application.m_frameCount;
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
