// Fixtures of the save-system tests: readers over bytes, save files built by
// hand or turned to the other byte order, sample records, a save root in a
// temporary folder, and a recorder of message boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Serialization/PlinthStreamReader.h"
#include "Serialization/PlinthStreamWriter.h"
#include "src/savesystem/savesystem_file_format.h"
#include "src/savesystem/savesystem_save_data.h"
#include "src/world/world_tile_map.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace savetest
{

using Bytes = std::vector<uint8_t>;

// A reader over bytes in memory, of known size or (knownSize false) of a
// size it does not tell.
class MemoryReader : public Plinth::PSerialization::PStreamReader
{
public:
    MemoryReader(const uint8_t* bytes, size_t count, bool knownSize = true);
    explicit MemoryReader(const Bytes& bytes, bool knownSize = true)
        : MemoryReader(bytes.data(), bytes.size(), knownSize)
    {
    }

    bool close() override { return true; }
    bool isOpen() const override { return true; }
    bool open(const char*) override { return false; }
    bool rewind() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t skipBytes(uint32_t count) override;

private:
    const uint8_t* m_bytes;
    size_t m_count;
    size_t m_offset = 0;
};

// The bytes an image writes; empty when the write fails.
template <typename Image>
Bytes writeImage(const Image& image)
{
    Bytes bytes(Image::kFileSize + 64);
    Plinth::PSerialization::PStreamWriterMemory stream(bytes.data(),
                                                       static_cast<uint32_t>(bytes.size()));
    if (image.write(stream) != Plinth::PE_NO_ERROR)
    {
        return {};
    }
    bytes.resize(stream.getPosition());
    return bytes;
}

template <typename Image>
Plinth::PResult readImage(Image& image, const Bytes& bytes, bool knownSize = true)
{
    MemoryReader reader(bytes, knownSize);
    return image.read(reader);
}

// A save file put together chunk by chunk, with the header's fields computed
// from the chunks unless a test sets them.
class ChunkFileBuilder
{
public:
    ChunkFileBuilder& chunk(uint32_t type, uint32_t version, const Bytes& payload);
    // A chunk whose header declares size but which carries payload as given.
    ChunkFileBuilder& rawChunk(uint32_t type, uint32_t version, uint32_t size,
                               const Bytes& payload);
    ChunkFileBuilder& totalSize(uint64_t size);
    ChunkFileBuilder& chunkCount(uint32_t count);
    Bytes build() const;

private:
    Bytes m_chunks;
    uint32_t m_count = 0;
    bool m_totalSizeSet = false;
    uint64_t m_totalSize = 0;
    bool m_countSet = false;
    uint32_t m_countOverride = 0;
};

// The same file in the other byte order: every multi-byte field of the header,
// the chunk headers and the known payloads reversed as a whole, the 8-byte
// magic as one value.
Bytes swapByteOrder(const Bytes& file);

// Little-endian field access for checks on written bytes.
uint32_t loadU32(const Bytes& bytes, size_t offset);
uint64_t loadU64(const Bytes& bytes, size_t offset);
void storeU32(Bytes& bytes, size_t offset, uint32_t value);
void storeU64(Bytes& bytes, size_t offset, uint64_t value);

// Records whose fields all differ and all survive a save.
serialization::Character sampleCharacter(uint32_t seed);
serialization::Preferences samplePreferences();
serialization::WorldProgress sampleProgress();
std::unique_ptr<world::TileMap> sampleTileMap();

// Payloads as the writer encodes them.
Bytes characterPayload(const serialization::Character& record);
Bytes preferencesPayload(const serialization::Preferences& record);
Bytes progressPayload(const serialization::WorldProgress& record);

// Filled images of each kind.
serialization::CharacterRosterFile sampleRoster(uint32_t seed);
serialization::PreferencesFile samplePreferencesFile();
std::unique_ptr<serialization::TileMapFile> sampleTileMapFile();
serialization::WorldProgressFile sampleProgressFile();

bool sameCharacter(const serialization::Character& a, const serialization::Character& b);
bool sameProgress(const serialization::WorldProgress& a, const serialization::WorldProgress& b);

// A save root inside a temporary folder: XDG_DATA_HOME points there while the
// object lives, and the registered save system is initialised on it.
class SaveRoot
{
public:
    SaveRoot();
    ~SaveRoot();
    SaveRoot(const SaveRoot&) = delete;
    SaveRoot& operator=(const SaveRoot&) = delete;

    const std::string& root() const { return m_root; }
    std::string common() const { return m_root + "/common"; }
    std::string common(const std::string& file) const { return common() + "/" + file; }
    std::string world(int number) const;
    std::string world(int number, const std::string& file) const;
    const PlinthTest::TempFolder& folder() const { return m_folder; }

private:
    PlinthTest::TempFolder m_folder;
    PlinthTest::ScopedVariable m_dataHome;
    std::string m_root;
};

// The message boxes shown while the object lives, answered with a chosen
// button.
class MessageRecorder
{
public:
    struct Box
    {
        std::string caption;
        std::string text;
        uint32_t flags;
    };

    explicit MessageRecorder(int32_t answer = 0);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<Box> boxes() const;
    void setAnswer(int32_t answer);

private:
    static int32_t show(const char* caption, const char* text, uint32_t flags);

    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    int32_t m_answer;
};

// What the creator of an operation fills in: rosters and preferences from a
// seed, a sample world.
void fillCommon(savesystem::win32::CommonSaveData& common, uint32_t seed);
void fillWorld(savesystem::win32::WorldSaveData& world);
// The files a test starts from, as fillCommon and fillWorld would write them.
void writeCommonFiles(const SaveRoot& root, uint32_t seed);
void writeWorldFiles(const SaveRoot& root, int number);
Bytes rosterFile(uint32_t seed);
Bytes preferencesFile(uint32_t seed);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
bool exists(const std::string& path);

}  // namespace savetest
