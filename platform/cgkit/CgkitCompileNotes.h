// Where the compile processes write: their standard output and error (their
// own notes, a sanitizer's report, the GL driver's messages) are one pipe of
// the runtime's, never the game's own output. A thread of the runtime's,
// "cgkit notes", passes them on to the game's standard error as it was when
// the pipe was made, so that they never hold the game's own lines:
// - A note is one line as the pipe brings it, marked "cgkit_compiler: " in
//   front and written with one write of at most kNoteBytes (PIPE_BUF), which
//   a pipe never interleaves with the game's own writes. The processes share
//   the pipe, so what they write at once can be joined in one line: a line
//   one process writes with several writes (part of a line, then the rest)
//   takes in whatever another writes between them. A line is cut only at its
//   newline or where the note would pass that bound, and each part is ended
//   with a newline; so is a last line that the pipe's end leaves unfinished
//   (in the game the pipe never ends: such a line waits for its newline).
// - A note is written only while the output takes it without a wait and
//   what is unread in it stays within kNotesAheadBytes (counted in a pipe,
//   a socket or a terminal; half a pipe made smaller than twice that); a
//   note larger than the room left goes once nothing is unread. The game's
//   next line waits behind that much of the notes at most, never behind a
//   full output. The game's descriptor is never made non-blocking, since its
//   open file description is the game's own writes' too.
// - While the output is slow the thread holds at most kHeldNoteBytes of
//   notes, looks at the output again every kNotesWaitMilliseconds, and drops
//   the lines past that bound, reading the pipe once a look while it drops;
//   a note in their place says how many it dropped ("N lines dropped while
//   the output was slow"). A noisy process costs the game the dropped notes
//   and a read every look, nothing else.
// - A note that the output refuses (its reader gone) is lost; SIGPIPE is
//   blocked on that thread alone. With the game's standard error closed when
//   the pipe was made, the notes are read and dropped.
// The processes' end of the pipe does not block: while the thread drops, or
// should it fall behind, the pipe fills, and a process's write fails and
// loses its text (uncounted) instead of holding the process. A compile
// process still being torn down holds that pipe, not the game's output.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace Cgkit
{

// The pipe's end for a compile process's standard output and error, the
// thread started with the first call; -1 when no pipe could be made (the
// process then writes to /dev/null).
int CompileNotesDescriptor();

// The descriptor, moved above the standard ones when it is one of 0, 1 or 2
// (a program started with those closed): the notes pipe and a process's
// socket must never stand for its caller's input, output or error. -1 when
// it could not be moved (it is closed).
int AboveStandardStreams(int descriptor);

inline constexpr std::string_view kNotesMark = "cgkit_compiler: ";
// A note's bytes at most, its mark and newline included: PIPE_BUF on Linux.
inline constexpr std::size_t kNoteBytes = 4096;
inline constexpr std::size_t kNotesAheadBytes = 8 * 1024;
inline constexpr std::size_t kHeldNoteBytes = 64 * 1024;
inline constexpr int kNotesWaitMilliseconds = 10;

// The notes in what the pipe brings, held until written: the rule's cuts,
// marks and drops, from the bytes alone.
class CompileNotes
{
public:
    explicit CompileNotes(std::size_t heldBytes = kHeldNoteBytes) : m_heldBound(heldBytes) {}

    // Bytes read from the pipe, cut anywhere.
    void take(std::string_view bytes);
    // The pipe ended: an unfinished last line becomes a note.
    void end();

    bool empty() const { return m_held.empty(); }
    // Lines were dropped since the last note held (notes are held then).
    bool dropping() const { return m_dropped > 0; }
    // The note to write next, or what is left of it after a short write.
    std::string_view next() const;
    // That many bytes of next() were written, or lost.
    void wrote(std::size_t bytes);

private:
    void add(std::string_view line);
    void holdDropCount();

    std::size_t m_heldBound;
    std::string m_line;  // the unfinished line, without its mark
    std::deque<std::string> m_held;
    std::size_t m_heldBytes = 0;
    std::size_t m_frontWritten = 0;
    std::size_t m_dropped = 0;  // lines dropped since the last note held
};

// Passes the notes that input brings on to output (-1: nowhere, they are
// read and dropped) by the rule above, until input ends and what is held is
// written; blocks SIGPIPE on the calling thread. The notes thread's work.
void PassCompileNotes(int input, int output);

}  // namespace Cgkit
