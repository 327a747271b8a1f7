// The save system's result codes: 0 success, -1 to -5 for the failures shown
// to the user (each has its message text), and the engine's result codes that
// pass through unchanged.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace savesystem::win32
{

enum SaveResult : int32_t
{
    kSaveSuccess = 0,
    kSaveIoError = -1,       // every other input or output failure
    kSaveCorrupt = -2,       // a file that does not read; a missing world file
    kSaveNotFound = -3,      // a missing folder
    kSaveNoFreeSpace = -4,   // a full disk or quota; all 99 world numbers in use
    kSaveAccessDenied = -5,  // access refused, or a read-only file system
    kSaveNoWriteBuffer = Plinth::PE_WRITE_PROTECTED,  // 12: no memory to build a file in
    kSaveOutOfMemory = Plinth::PE_OUT_OF_MEMORY,      // 13: no memory to read a file into
    kSavePathTooLong = Plinth::PE_SET_ONCE,           // 22: a path that does not fit
};

// All 99 world numbers in use: the same code as a full disk, never shown.
constexpr SaveResult kSaveNoFreeSlot = kSaveNoFreeSpace;

// The code of a failed file operation from the system's error number: -4 for
// a full disk or quota, -5 for access refused or a read-only file system, -1
// for any other; 0 for 0.
int32_t saveResultOf(int systemError);

}  // namespace savesystem::win32
