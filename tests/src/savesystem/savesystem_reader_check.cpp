/*
 * Reads arbitrary bytes as each of four save-file image types, twice: once with the stream's size
 * known and once with it unknown. A read that succeeds must leave the image valid, write exactly
 * the type's fixed file size, and read back from that write to the same bytes. A read that fails
 * must leave the image invalid. Silence swaps the TTY output callback out for the whole pass and
 * restores the previous one when it goes out of scope.
 */
#include "savesystem_reader_check.h"

#include <memory>

#include "PlinthPrint.h"
#include "savesystem_test_support.h"

namespace savetest
{

namespace
{

// The readers print why they refuse a file; a fuzzer has no use for that.
class Silence : public Plinth::PTTYCallback
{
public:
    Silence() : m_previous(Plinth::GetTTYCallback()) { Plinth::GetTTYCallback() = this; }
    ~Silence() override { Plinth::GetTTYCallback() = m_previous; }
    void output(int, const char*) override {}

private:
    Plinth::PTTYCallback* m_previous;
};

template <typename Image>
bool checkKind(const uint8_t* bytes, size_t count)
{
    for (const bool knownSize : {true, false})
    {
        auto image = std::make_unique<Image>();
        MemoryReader reader(bytes, count, knownSize);
        const bool read = image->read(reader) == Plinth::PE_NO_ERROR;
        // The read result and the image's own valid flag must agree both ways; a refusal that
        // leaves the image marked valid fails the check too.
        if (read != image->valid)
        {
            return false;
        }
        if (!read)
        {
            continue;
        }
        const Bytes written = writeImage(*image);
        if (written.size() != Image::kFileSize)
        {
            return false;
        }
        auto again = std::make_unique<Image>();
        // A second write must equal the first byte for byte, so nothing is lost or changed by one
        // read-write cycle.
        if (readImage(*again, written) != Plinth::PE_NO_ERROR || writeImage(*again) != written)
        {
            return false;
        }
    }
    return true;
}

}  // namespace

bool checkSaveFileReaders(const uint8_t* bytes, size_t count)
{
    Silence silence;
    return checkKind<serialization::CharacterRosterFile>(bytes, count) &&
           checkKind<serialization::PreferencesFile>(bytes, count) &&
           checkKind<serialization::TileMapFile>(bytes, count) &&
           checkKind<serialization::WorldProgressFile>(bytes, count);
}

}  // namespace savetest
