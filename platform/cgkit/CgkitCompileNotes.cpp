#include "platform/cgkit/CgkitCompileNotes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Cgkit
{
namespace
{

static_assert(kNoteBytes <= PIPE_BUF, "a note must be one write that a pipe keeps whole");

// A line's bytes in one note, between the mark and the newline.
constexpr std::size_t kLineBytes = kNoteBytes - kNotesMark.size() - 1;

struct Output
{
    int descriptor;
    bool pipe;
};

// How many bytes of notes the output takes now: none while a write would
// wait or kNotesAheadBytes are unread in it. While nothing is unread it
// takes one note whatever its size (a note fits the smallest pipe).
struct Room
{
    std::size_t bytes;
    bool empty;
};

Room RoomIn(const Output& output)
{
    pollfd look = {output.descriptor, POLLOUT, 0};
    if (poll(&look, 1, 0) != 1)
        return {0, false};
    // A write fails at once: the notes are lost, not held.
    if ((look.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return {SIZE_MAX, true};
    int unread = 0;
    std::size_t ahead = kNotesAheadBytes;
    if (output.pipe)
    {
        if (ioctl(output.descriptor, FIONREAD, &unread) != 0)
            unread = 0;
        // A pipe its reader made smaller keeps half of it for the game.
        if (const int size = fcntl(output.descriptor, F_GETPIPE_SZ); size > 0)
            ahead = std::min(ahead, std::size_t(size) / 2);
    }
    // A socket's unsent bytes (SIOCOUTQ) or a terminal's; a file has none.
    else if (ioctl(output.descriptor, TIOCOUTQ, &unread) != 0)
        unread = 0;
    if (unread <= 0)
        return {ahead, true};
    return {std::size_t(unread) < ahead ? ahead - std::size_t(unread) : 0, false};
}

// Writes the held notes the output takes now, each with one write.
void Pass(CompileNotes& notes, const Output& output)
{
    for (Room room = RoomIn(output); !notes.empty();)
    {
        const std::string_view note = notes.next();
        if (note.size() > room.bytes && !room.empty)
            return;
        const ssize_t written = write(output.descriptor, note.data(), note.size());
        if (written > 0)
        {
            notes.wrote(std::size_t(written));
            room = {room.bytes - std::min(room.bytes, std::size_t(written)), false};
        }
        else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;  // the game made its output non-blocking: slow, not gone
        else if (written == 0 || errno != EINTR)
            notes.wrote(note.size());  // the output refuses it: lost
    }
}

int OpenNotes()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    ends[0] = AboveStandardStreams(ends[0]);
    ends[1] = AboveStandardStreams(ends[1]);
    if (ends[0] < 0 || ends[1] < 0)
    {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    // The processes' writes never wait for the game's output.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    // A copy of the game's error output: descriptor 2 itself, should the
    // program close it later, may come to stand for a file of its own.
    const int output = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    try
    {
        // The processes' end is held here as well, so the input never ends;
        // should a read fail, the thread ends and the processes' writes fill
        // the pipe and fail.
        std::thread passing([input = ends[0], output] { PassCompileNotes(input, output); });
        pthread_setname_np(passing.native_handle(), "cgkit notes");
        passing.detach();
    }
    catch (const std::system_error&)
    {
        close(ends[0]);
        close(ends[1]);
        close(output);
        return -1;
    }
    return ends[1];
}

}  // namespace

void CompileNotes::take(std::string_view bytes)
{
    while (!bytes.empty())
    {
        const std::size_t newline = bytes.find('\n');
        for (std::string_view part = bytes.substr(0, newline); !part.empty();)
        {
            // Cut only where more of the line comes: a line of exactly
            // kLineBytes keeps its own newline.
            if (m_line.size() == kLineBytes)
            {
                add(m_line);
                m_line.clear();
            }
            const std::size_t taken = std::min(part.size(), kLineBytes - m_line.size());
            m_line.append(part.substr(0, taken));
            part.remove_prefix(taken);
        }
        if (newline == std::string_view::npos)
            return;
        add(m_line);
        m_line.clear();
        bytes.remove_prefix(newline + 1);
    }
}

void CompileNotes::end()
{
    if (!m_line.empty())
        add(m_line);
    m_line.clear();
}

std::string_view CompileNotes::next() const
{
    return std::string_view(m_held.front()).substr(m_frontWritten);
}

void CompileNotes::wrote(std::size_t bytes)
{
    m_frontWritten += bytes;
    if (m_frontWritten < m_held.front().size())
        return;
    m_heldBytes -= m_held.front().size();
    m_held.pop_front();
    m_frontWritten = 0;
    if (m_held.empty())
        holdDropCount();
}

void CompileNotes::add(std::string_view line)
{
    const std::size_t size = kNotesMark.size() + line.size() + 1;
    if (m_heldBytes + size > m_heldBound)
    {
        ++m_dropped;
        if (m_held.empty())
            holdDropCount();  // a line larger than the bound, with none held
        return;
    }
    holdDropCount();
    std::string& note = m_held.emplace_back();
    note.reserve(size);
    note.append(kNotesMark).append(line).push_back('\n');
    m_heldBytes += size;
}

// The count stands where the dropped lines would have: before the next line
// held, or once the notes held before them are written.
void CompileNotes::holdDropCount()
{
    if (m_dropped == 0)
        return;
    std::string& note = m_held.emplace_back(kNotesMark);
    note.append(std::to_string(m_dropped))
        .append(m_dropped == 1 ? " line" : " lines")
        .append(" dropped while the output was slow\n");
    m_heldBytes += note.size();
    m_dropped = 0;
}

void PassCompileNotes(int input, int output)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    struct stat status;
    const Output passedTo = {
        output, output >= 0 && fstat(output, &status) == 0 && S_ISFIFO(status.st_mode)};
    CompileNotes notes;
    std::vector<char> buffer(64 * 1024);
    for (bool reading = true; reading || !notes.empty();)
    {
        // With notes held, the output is looked at again within the wait,
        // and the input read meanwhile. While lines are dropped it is read
        // once a wait: a process that writes without end costs the thread
        // one read a wait, and its writes past the pipe's room fail.
        const int wait = notes.empty() ? -1 : kNotesWaitMilliseconds;
        if (notes.dropping())
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        pollfd look = {reading ? input : -1, POLLIN, 0};
        const int ready = poll(&look, 1, notes.dropping() ? 0 : wait);
        if (ready < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(kNotesWaitMilliseconds));
        if (ready > 0)
        {
            const ssize_t count = read(input, buffer.data(), buffer.size());
            if (count > 0 && output >= 0)
                notes.take(std::string_view(buffer.data(), std::size_t(count)));
            else if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            {
                reading = false;
                notes.end();
            }
        }
        if (!notes.empty())
            Pass(notes, passedTo);
    }
}

int AboveStandardStreams(int descriptor)
{
    if (descriptor > STDERR_FILENO)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
}

int CompileNotesDescriptor()
{
    static const int s_notes = OpenNotes();
    return s_notes;
}

}  // namespace Cgkit
