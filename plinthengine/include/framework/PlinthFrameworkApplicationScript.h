// Automation for repeatable runs: application scripts (a text of commands such
// as Frames(3), Keypress(a), RenderFrame(shot.png), Quit()) that the scripted
// frame function executes one per idle pass, and input logs (a text of the
// keys that changed state, frame by frame) written while playing and fed back
// into the input state by the script's frame steps. Stands on the application
// and its input mapper. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "PlinthArray.h"
#include "PlinthResult.h"

namespace Plinth::PFramework
{

class PApplication;

// Field sizes of the replay records, terminating zero included: a longer
// name or parameter text is refused, never cut or copied past its field.
constexpr uint32_t kInputActionNameSize = 128;
constexpr uint32_t kInputParameterSize = 132;
constexpr uint32_t kScriptCommandNameSize = 64;

// The script's text (a terminating zero included), a cursor and its end.
class PApplicationScriptBuffer
{
public:
    // Reads the whole file; when it cannot be opened, or is not a regular
    // file, the text stays empty (reported at level 1). Either way in, a
    // UTF-8 byte order mark that opens the text is skipped.
    explicit PApplicationScriptBuffer(const char* path);
    // A copy of length bytes of text; origin says where it came from.
    PApplicationScriptBuffer(const char* text, size_t length, const char* origin);
    virtual ~PApplicationScriptBuffer() = default;

    // Whether a text was read (an empty file counts).
    bool hasText() const { return m_text.getCount() != 0; }
    // Where the text came from, as reports name it: a file's path in quotes,
    // or what the maker of a text in memory called it.
    const std::string& getOrigin() const { return m_origin; }

protected:
    void resetCursor();

    PArray<char, 1> m_text;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    // The cursor's line, counted from 1. The parser cuts commands in place,
    // over the line break that may end one, so lines are counted as the
    // cursor passes them.
    uint32_t m_line = 1;
    std::string m_origin;
};

// A command's work: the application and the argument text. Run by a script,
// a nonzero result stops the script and ends the run; run from an input
// log's record, its result is not used.
using PApplicationScriptHandler = PResult (*)(PApplication* application, char* arguments);

struct PApplicationScriptCommand
{
    PApplicationScriptHandler m_handler = nullptr;
    char m_name[kScriptCommandNameSize] = {};
    uint32_t m_flags = 0;
};

class PApplicationScript : public PApplicationScriptBuffer
{
public:
    using PApplicationScriptBuffer::PApplicationScriptBuffer;

    // Adds a command; the name is cut to 63 characters. 0 or PE_OUT_OF_MEMORY.
    PResult addCommand(PApplicationScriptHandler handler, const char* name);
    // The first command of that name, case ignored; null when none.
    const PApplicationScriptCommand* findCommand(std::string_view name) const;

    // One step of the script: a frame of a running Frames(n), or the next
    // command. PE_INSUFFICIENT_DATA at the end of the script, for a badly
    // formed or an unknown command; else the command's result. Every nonzero
    // result but the end's stops the script at that command's line.
    PResult executeNextCommand();
    // The next command's name and arguments, cut in place in the text; false
    // at the end (name null) or for a badly formed command (printed; name is
    // its text, arguments null). A command is name(arguments): its arguments
    // run to its first ')', so they cannot hold one, and white space must
    // follow that ')' (or the text end): two commands on one line with white
    // space between are read one after the other. Badly formed: one whose
    // '(' and ')' do not both stand on its line, its text that line; one
    // whose name is empty, whose ')' comes first or whose ')' has text glued
    // after it, its text up to the white space after that ')'. The rest of a
    // script that holds no '(' holds no command: the end.
    bool parseCommand(char*& name, char*& arguments);

    uint32_t getFramesRemaining() const { return m_framesRemaining; }

    // The first command that stopped the script (one that failed, was
    // unknown or badly formed): the line it starts on, 0 while none has (so
    // also after the script ran out of commands), and its text as
    // name(arguments), or the badly formed text.
    uint32_t getStopLine() const { return m_stopLine; }
    const std::string& getStopCommand() const { return m_stopCommand; }

protected:
    // Notes the stop at the last command parsed, unless an earlier one
    // stopped the script; gives back the result.
    PResult stopAtCommand(PResult result, const char* name, const char* arguments);

    PArray<PApplicationScriptCommand> m_commands;  // the capacity; m_commandCount used
    uint32_t m_commandCount = 0;
    PApplication* m_application = nullptr;
    uint32_t m_framesRemaining = 0;
    // The line the last command parsed starts on, its name and arguments
    // (inside the text), for the stop of a Frames(n) that runs on.
    uint32_t m_commandLine = 0;
    const char* m_commandName = nullptr;
    const char* m_commandArguments = nullptr;
    uint32_t m_stopLine = 0;
    std::string m_stopCommand;
};

class PApplicationScriptProxy : public PApplicationScript
{
public:
    enum class PFromText
    {
        Text
    };

    // One replay record of an input log.
    struct _PInputBuffer
    {
        enum Kind : uint32_t
        {
            kUnusable = 0,
            kKeyboardKey = 1,
            kInputAction = 2,
            kScriptCommand = 3,
        };
        uint32_t m_kind = kUnusable;
        uint32_t m_frame = 0;
        // The log's line it was read from, for the replay's reports.
        uint32_t m_line = 0;
        // Keyboard key: keyboard 0 to 6, key index 0 to 255 (key id - 27).
        uint8_t m_keyboard = 0;
        uint8_t m_keyIndex = 0;
        int8_t m_state = 0;
        // Input action: sign 1 '+', 2 '-', 0 for an empty name.
        char m_actionName[kInputActionNameSize] = {};
        uint32_t m_sign = 0;
        uint8_t m_value = 0;
        // Embedded command.
        const PApplicationScriptCommand* m_command = nullptr;
        char m_parameters[kInputParameterSize] = {};
    };

    // A script from a file; it has no text when the file cannot be read.
    PApplicationScriptProxy(PApplication* application, const char* path);
    // A script from a text in memory; origin names it in reports.
    PApplicationScriptProxy(PApplication* application, PFromText, const char* text, size_t length,
                            const char* origin = "in memory");
    // Frees the replay records, which point into this script's commands.
    ~PApplicationScriptProxy() override;

    // Fills the command table with the eighteen commands.
    void registerCommands();

    // Loads an input log for replay: PE_NOT_FOUND when the file cannot be opened, PE_OUT_OF_MEMORY
    // when memory runs out.
    PResult loadInputLog(PApplication* application, const char* path);
    // The same over a text (the fuzz target's way in).
    PResult parseInputLog(PApplication* application, const char* text, size_t length);
    // Writes one record into the input state; true when a state changed.
    bool applyInputRecord(PApplication* application, const _PInputBuffer& record, uint32_t frame);
    // The largest frame number of an input log (0 when it has none);
    // PE_NOT_FOUND when the file cannot be opened; PE_OUT_OF_RANGE, reported
    // with its line, for frame 4294967295, which a replay cannot step past.
    static PResult countInputLogFrames(const char* path, uint32_t& lastFrame);

    // One scripted frame: replays the records due, then steps the frame.
    PResult stepScriptFrame();

    // The replay records of the run and the play position.
    static PArray<_PInputBuffer>& GetInputRecords();
    static uint32_t GetInputPlayPosition();
    static void ClearInputRecords();
};

}  // namespace Plinth::PFramework
