// The two character rosters of the game, normal and hardcore, 32 characters
// each. They hold characters from the application's start-up to its end; the
// save system fills and writes them and the movies copy them in and out.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "src/savesystem/savesystem_records.h"

// A roster: exactly 32 characters once initialised, slot 0 first.
using CharacterRoster = Plinth::PArray<serialization::Character, 8>;

// Where progress-log lines go; the application installs its progress log.
// error is true for error lines.
using ProgressLogWriter = void (*)(bool error, const char* line);

class GameCharacters
{
public:
    // Gives each roster its 32 characters, all zero; a roster that already
    // holds 32 keeps them. 0, or 13 when memory runs out (the hardcore roster
    // is then not touched).
    static int32_t initialize();
    // Frees both rosters.
    static void shutdown();

    static CharacterRoster& getNormalCharacters();
    static CharacterRoster& getHardcoreCharacters();

    // Null sends progress lines nowhere, as before any writer was set.
    static void setProgressLogWriter(ProgressLogWriter writer);
};
