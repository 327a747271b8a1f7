// The small files the system shows of itself (/proc, a control group's
// folder), read whole by the system's calls, and the numbers of a process's
// status. Stands on POSIX alone, so that every program of the project (the
// compile program too) and its tests read them one way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Plinth
{

// Reads the file open at descriptor from where it stands to its end,
// resuming a read the system interrupted, appending to text. False where a
// read fails, at the first or mid-way (EAGAIN too, where the descriptor does
// not block): text then holds only what came before, never to be taken for
// the whole.
bool ReadToEnd(int descriptor, std::string& text);

// The whole text of a small system file, its path relative to the open
// folder given (a descriptor), or standing alone; empty where it cannot be
// read whole: a process's file that fails as the process ends, or one that
// fails mid-way, is empty. Not a stream, which throws where a read fails.
std::string ReadSmallSystemFileAt(int folder, const char* path);
std::string ReadSmallSystemFile(const std::string& path);

// The first number on the line "field:" of a /proc status text, read in the
// base given (8 for "Umask"): for "Uid" the real user, for "Threads" the
// process's threads; false where no such line holds a number.
bool StatusNumber(std::string_view status, std::string_view field, unsigned long long& value,
                  int base = 10);

// The threads of this process as /proc shows them; 0 where it does not.
uint32_t ThreadsShown();

}  // namespace Plinth
