/*
 * Keeps the normal and hardcore character rosters in one function-local static and sizes or clears
 * both together. Each step is mirrored to the engine's print and to an optional progress-log
 * writer. initialize must run before the rosters are used: it resizes normal, then hardcore, to
 * MaxCharacters and resets each new slot. shutdown clears both, normal first.
 */
#include "src/savesystem/savesystem_game_characters.h"

#include <atomic>
#include <cstring>
#include <string>

#include "PlinthError.h"
#include "PlinthPrint.h"

namespace
{

struct Rosters
{
    // Torn down at exit in reverse order: the hardcore roster first.
    CharacterRoster normal;
    CharacterRoster hardcore;
};

Rosters& rosters()
{
    // Built on the first call, with initialisation made thread-safe by the language, and destroyed
    // at exit.
    static Rosters s_rosters;
    return s_rosters;
}

// Atomic, so that a writer installed on one thread is seen by the threads that log; null means
// lines are dropped.
std::atomic<ProgressLogWriter> g_progressLog{nullptr};

void writeProgress(bool error, const char* line)
{
    if (ProgressLogWriter writer = g_progressLog.load())
    {
        writer(error, line);
    }
}

int32_t initializeRoster(CharacterRoster& roster)
{
    Plinth::Print(Plinth::PRINT_INFORMATION, "GameCharacters::initialize(): allocating memory\n");
    writeProgress(false, "GameCharacters::initialize: allocating memory\n");
    // A roster already at full size is left untouched, so a second initialize keeps its
    // characters.
    if (roster.getCount() != serialization::MaxCharacters)
    {
        // The array reports its own out-of-memory error.
        if (roster.resize(serialization::MaxCharacters) != Plinth::PE_NO_ERROR)
        {
            const std::string line = std::string("GameCharacters::initialize failed with error: ") +
                                     Plinth::PError::GetLastError();
            writeProgress(true, line.c_str());
            // The resize's own code is not passed on; any resize failure is returned as out of
            // memory.
            return Plinth::PE_OUT_OF_MEMORY;
        }
        // New storage holds no values of its own: every slot starts empty.
        for (serialization::Character& character : roster)
        {
            character = serialization::Character{};
        }
    }
    Plinth::Print(Plinth::PRINT_INFORMATION, "GameCharacters::initialize(): finished.\n");
    writeProgress(false, "GameCharacters::initialize: finished.\n");
    return Plinth::PE_NO_ERROR;
}

void shutdownRoster(CharacterRoster& roster)
{
    Plinth::Print(Plinth::PRINT_INFORMATION, "GameCharacters::shutdown(): freeing memory\n");
    writeProgress(false, "GameCharacters::shutdown: freeing memory.\n");
    roster.clear();
}

}  // namespace

int32_t GameCharacters::initialize()
{
    const int32_t result = initializeRoster(rosters().normal);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    return initializeRoster(rosters().hardcore);
}

void GameCharacters::shutdown()
{
    shutdownRoster(rosters().normal);
    shutdownRoster(rosters().hardcore);
}

CharacterRoster& GameCharacters::getNormalCharacters()
{
    return rosters().normal;
}

CharacterRoster& GameCharacters::getHardcoreCharacters()
{
    return rosters().hardcore;
}

void GameCharacters::setProgressLogWriter(ProgressLogWriter writer)
{
    // The new writer takes effect for the next line written on any thread.
    g_progressLog.store(writer);
}
