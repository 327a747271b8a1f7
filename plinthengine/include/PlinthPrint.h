// The levelled print: printf-style texts handed with their level to one
// replaceable output sink. Levels: 0 trace, 1 warning, 2 information, 3 error,
// 4 fatal. A sink may leave levels out; a text at a level it leaves out is
// not formatted at all.
#pragma once

namespace Plinth
{

enum PPrintLevel : int
{
    PRINT_TRACE = 0,
    PRINT_WARNING = 1,
    PRINT_INFORMATION = 2,
    PRINT_ERROR = 3,
    PRINT_FATAL = 4,
};

// Bytes of the print buffer: a longer text is cut to one less than this.
constexpr int kPrintBufferSize = 16384;

// The output sink. The default sink writes each text unchanged to stderr and,
// at level 4 with a debugger attached, raises SIGTRAP after the text is out.
// Sinks come from the general heap. Destroying the current sink makes the
// default sink current again.
class PTTYCallback
{
public:
    PTTYCallback() = default;
    PTTYCallback(const PTTYCallback&) = delete;
    PTTYCallback& operator=(const PTTYCallback&) = delete;
    virtual ~PTTYCallback();
    virtual void output(int level, const char* text);
    // Whether output takes texts of the level; Print formats nothing for a
    // level the sink leaves out. The default sink takes every level.
    virtual bool printsLevel(int level) const;
};

// The process-wide current sink, by reference: install a sink by storing its
// address here. The default sink is built on first use.
PTTYCallback*& GetTTYCallback();

// The default sink, the one current at start.
PTTYCallback& GetDefaultTTYCallback();

// While a batch lives, the default sink holds the texts of levels 0 and 2 and
// writes them out together, in the order they were printed, when the last
// batch ends: one write in place of one a text. A text of any other level
// first writes out what is held and then goes out at once, so warnings and
// errors are never late. Texts from every thread go through the same hold, so
// their order is kept. Other sinks are not affected.
class PPrintBatch
{
public:
    PPrintBatch();
    ~PPrintBatch();
    PPrintBatch(const PPrintBatch&) = delete;
    PPrintBatch& operator=(const PPrintBatch&) = delete;
};

void Print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Hands an already formatted text to the sink unchanged.
void PrintString(int level, const char* text);

}  // namespace Plinth
