// The save-data classes the movies read and write: a character, the
// preferences, a quest and a world's progress, each an ActionScript class whose
// instances carry one save record; the roster transfers between native rosters
// and ActionScript arrays; and the transfer of the tile map into the game movie,
// one column per step. Stands on the native class pattern and the save records.
#pragma once

#include "src/flash/flash_native_class.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_records.h"
#include "src/world/world_tile_map.h"

namespace flash
{
namespace extensions
{

class CharacterSaveData final : public NativeRecordData<serialization::Character>
{
};
class PreferencesSaveData final : public NativeRecordData<serialization::Preferences>
{
};
class QuestSaveData final : public NativeRecordData<serialization::Quest>
{
public:
    // A quest made by a movie has heard no transmission yet.
    QuestSaveData() { record.lastTransmission = -1; }
};
class WorldSaveData final : public NativeRecordData<serialization::WorldProgress>
{
};

// Publish "com.orevault.savedata.<Class>" into a movie.
void linkCharacterSaveData(Movie& movie);
void linkPreferencesSaveData(Movie& movie);
void linkQuestSaveData(Movie& movie);
void linkWorldSaveData(Movie& movie);

// A new instance holding a copy of record. In a movie where the class is not
// linked the instance carries no record and nothing is copied.
FlashValue createCharacterSaveData(const serialization::Character& record, Movie& movie);
FlashValue createPreferencesSaveData(const serialization::Preferences& record, Movie& movie);
FlashValue createQuestSaveData(const serialization::Quest& record, Movie& movie);
FlashValue createWorldSaveData(const serialization::WorldProgress& record, Movie& movie);

// An array of 32 CharacterSaveData instances, one per roster slot, used or not.
FlashValue createCharacterArray(const CharacterRoster& roster, Movie& movie);
// Copies element i's character over roster slot i, for the elements that
// exist in both; an element that carries no character is skipped with a
// warning. Returns the number of characters copied.
uint32_t readCharacterArray(CharacterRoster& roster, const FlashValue& array);

}  // namespace extensions

// Sends the tile map to the game movie's "m_tilemap": an array of 38 column
// objects, each with a method set(row, tile type, zone). One column per step;
// the first step runs inside start.
class TileMapTransfer
{
public:
    static constexpr uint32_t kDone = world::kTileMapColumns;

    // Keeps the array value and the map (not owned; it must outlive the
    // transfer) and sends column 0. A value that is no array is reported and
    // ends the transfer at once, so that a game waiting on it goes on.
    void start(const FlashValue& array, const world::TileMap& map);
    void step();
    bool isDone() const { return m_nextColumn == kDone; }
    // Releases the array value and ends the transfer.
    void stop();

private:
    FlashValue m_array;
    const world::TileMap* m_map = nullptr;
    uint32_t m_nextColumn = kDone;
};

}  // namespace flash
