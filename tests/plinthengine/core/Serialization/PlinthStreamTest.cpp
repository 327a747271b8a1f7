/*
 * Tests the file and memory streams. Readers and writers open by path and keep the result of their
 * last open in getLastOpenResult. Failed reads and writes return an error code, print a report and
 * set PError's last error, which PrintCapture and GetLastError expose. PStreamReader::getAll is
 * driven through BytesReader, whose size may be unknown (-1) and which records each request size.
 * SetAllocationFilter makes allocations fail to reach the out-of-memory paths. Every file lives in
 * a TempFolder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "PlinthError.h"
#include "PlinthMemory.h"
#include "Serialization/PlinthStreamReader.h"
#include "Serialization/PlinthStreamWriter.h"
#include "SerializationTestSupport.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"

using namespace Plinth;
using namespace Plinth::PSerialization;
using SerializationTest::BytesReader;

namespace
{

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Open descriptors of this process, to see that streams give theirs back.
size_t CountOpenDescriptors()
{
    // The directory iterator holds a descriptor of its own while counting, but it adds the same
    // one to every count, so counts can be compared.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        ++count;
    }
    return count;
}

std::string PatternBytes(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
    {
        // Cycles 'a' to 'z', so each byte shows its position modulo 26.
        bytes[i] = char('a' + i % 26);
    }
    return bytes;
}

// An allocation filter that refuses every request.
bool RefuseEveryAllocation(size_t, size_t)
{
    return false;
}

}  // namespace

TEST(PStreamFile, OpenResultsForMissingFilesAndUnwritablePaths)
{
    PlinthTest::TempFolder folder;
    PlinthTest::PrintCapture capture;

    PStreamReaderFile reader;
    // A reader that has never opened reports PE_ACCESS_DENIED.
    EXPECT_EQ(reader.getLastOpenResult(), PE_ACCESS_DENIED);
    EXPECT_FALSE(reader.open(folder.file("missing").c_str()));
    EXPECT_EQ(reader.getLastOpenResult(), PE_FILE_NOT_FOUND);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_STREQ(reader.getName(), folder.file("missing").c_str());
    // The failed system call goes through the engine's system-error report.
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Windows Error: 2"));

    // A folder cannot be read as a file.
    EXPECT_FALSE(reader.open(folder.path().c_str()));
    // A folder gives the same not-found result as a missing path.
    EXPECT_EQ(reader.getLastOpenResult(), PE_FILE_NOT_FOUND);

    // A folder exists but cannot be opened for writing (a read-only file
    // would not do: the tests run as root, who may write it).
    PStreamWriterFile throughFolder(folder.path().c_str());
    EXPECT_EQ(throughFolder.getLastOpenResult(), PE_WRITE_PROTECTED);
    EXPECT_FALSE(throughFolder.isOpen());
    // Nor can a pipe (without waiting for a reader) or a device.
    const std::string pipe = folder.file("pipe");
    // A fifo that no one reads; the writer must refuse it rather than block.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    for (const std::string& path : {pipe, std::string("/dev/null")})
    {
        PStreamWriterFile notAFile(path.c_str());
        EXPECT_EQ(notAFile.getLastOpenResult(), PE_WRITE_PROTECTED) << path;
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "Unable to open file for writing '" + path +
                                                      "': it is not a regular file"));
    }

    // A missing parent folder gives not found, not write protected.
    PStreamWriterFile nowhere(folder.file("no-such-folder/file").c_str());
    EXPECT_EQ(nowhere.getLastOpenResult(), PE_FILE_NOT_FOUND);
    EXPECT_FALSE(nowhere.isOpen());

    EXPECT_FALSE(reader.open(nullptr));
    EXPECT_EQ(reader.getLastOpenResult(), PE_NULL_POINTER);
    // A null open also clears the stored name.
    EXPECT_EQ(reader.getName(), nullptr);
}

TEST(PStreamFile, FileOfMoreThanSigned32BitBytesIsRefused)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("huge");
    WriteFile(path, "");
    // Sparse: no blocks are written.
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 31), 0);

    PlinthTest::PrintCapture capture;
    PStreamReaderFile reader;
    EXPECT_FALSE(reader.open(path.c_str()));
    EXPECT_EQ(reader.getLastOpenResult(), PE_CORRUPT_DATA);
    EXPECT_FALSE(reader.isOpen());

    ASSERT_EQ(truncate(path.c_str(), (off_t(1) << 31) - 1), 0);
    EXPECT_TRUE(reader.open(path.c_str()));
    // 2^31 - 1 still fits and is reported as 0x7FFFFFFF.
    EXPECT_EQ(reader.getSize(), 0x7FFFFFFF);
    EXPECT_TRUE(reader.close());
}

TEST(PStreamReaderFile, ReadsSkipsAndReportsShortReads)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("data.bin");
    WriteFile(path, "0123456789");

    PStreamReaderFile reader(path.c_str());
    ASSERT_TRUE(reader.isOpen());
    // Construction does not store the open's result.
    EXPECT_EQ(reader.getLastOpenResult(), PE_ACCESS_DENIED);
    EXPECT_EQ(reader.getSize(), 10);

    char buffer[16] = {};
    EXPECT_EQ(reader.getWithCheck(buffer, 4), PE_NO_ERROR);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Skip moves the position without reading: 4 + 3 = 7.
    reader.skip(3);
    EXPECT_EQ(reader.getPosition(), 7u);
    reader.skip(0);
    EXPECT_EQ(reader.getPosition(), 7u);

    PlinthTest::PrintCapture capture;
    // Only 3 of the 10 bytes remain at position 7. The 3 are delivered, the position reaches 10,
    // and the call still fails.
    EXPECT_EQ(reader.getWithCheck(buffer, 5), PE_UNKNOWN_ERROR);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(reader.getPosition(), 10u);
    const std::string expected = "Serialization\\PlinthStreamReader(";
    EXPECT_EQ(std::string(PError::GetLastError()).rfind(expected, 0), 0u);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("Plinth::PSerialization::PStreamReader::getWithCheck: Tried to read 5 "
                        "bytes from stream but only read 3 (already read 10 bytes from '" +
                        path + "')"),
              std::string::npos);

    // Rewind returns to 0, and a later get reads from the start again.
    EXPECT_TRUE(reader.rewind());
    EXPECT_EQ(reader.getPosition(), 0u);
    EXPECT_EQ(reader.get(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "01");

    EXPECT_TRUE(reader.close());
    // Closing an already closed reader also succeeds.
    EXPECT_TRUE(reader.close());
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.get(buffer, 2), 0u);
    // On a closed reader get returns 0 and skip leaves the position at 2.
    reader.skip(4);
    EXPECT_EQ(reader.getPosition(), 2u);

    // An unnamed stream is quoted as "UNNAMED".
    PStreamReaderFile unnamed;
    // A default reader has no name and no file, so a read fails and the report uses UNNAMED.
    EXPECT_EQ(unnamed.getWithCheck(buffer, 1), PE_UNKNOWN_ERROR);
    EXPECT_NE(std::string(PError::GetLastError()).find("from 'UNNAMED')"), std::string::npos);
}

TEST(PStreamWriterFile, CutsAnExistingFileWhereWritingEnded)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("save");
    WriteFile(path, "0123456789");

    PStreamWriterFile writer(path.c_str());
    ASSERT_TRUE(writer.isOpen());
    EXPECT_EQ(writer.getLastOpenResult(), PE_NO_ERROR);
    // Opening the file did not shorten it; the old tail stays until close.
    EXPECT_EQ(writer.put("abc", 3), PE_NO_ERROR);
    EXPECT_EQ(writer.getPosition(), 3u);
    // Before closing, the old bytes past the written ones are still there.
    EXPECT_EQ(ReadFile(path), "abc3456789");
    EXPECT_TRUE(writer.close());
    // Close cuts the file at the write position, 3.
    EXPECT_EQ(ReadFile(path), "abc");
    EXPECT_TRUE(writer.close());

    // Writing to a closed writer fails through put's report.
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(writer.put("x", 1), PE_UNKNOWN_ERROR);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("Plinth::PSerialization::PStreamWriter::put: Tried to write 1 bytes to "
                        "stream '" +
                        path + "' but failed"),
              std::string::npos);
    // The failed write leaves the position at 3.
    EXPECT_EQ(writer.getPosition(), 3u);

    // Rewinding closes (cutting the file), opens again and starts over.
    EXPECT_TRUE(writer.open(path.c_str()));
    EXPECT_EQ(writer.put("wxyz", 4), PE_NO_ERROR);
    // After the rewind only "Q" is written, so the file ends as "Q".
    EXPECT_TRUE(writer.rewind());
    EXPECT_EQ(writer.getPosition(), 0u);
    EXPECT_EQ(writer.put("Q", 1), PE_NO_ERROR);
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(ReadFile(path), "Q");
}

TEST(PStreamWriterFile, DestructionCutsAndClosesTheFile)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("log");
    WriteFile(path, "0123456789");
    const size_t descriptors = CountOpenDescriptors();
    {
        // create allocates the writer on the heap; deleting it must cut the file and give back its
        // descriptor.
        PStreamWriterFile* writer = PStreamWriterFile::create(path.c_str());
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->isOpen());
        EXPECT_EQ(writer->put("ab", 2), PE_NO_ERROR);
        delete writer;
    }
    EXPECT_EQ(ReadFile(path), "ab");
    {
        PStreamReaderFile reader(path.c_str());
        EXPECT_TRUE(reader.isOpen());
    }
    // Both streams have released their descriptors once their scopes ended.
    EXPECT_EQ(CountOpenDescriptors(), descriptors);

    // A new file is created.
    {
        PStreamWriterFile writer(folder.file("new").c_str());
        EXPECT_EQ(writer.put("n", 1), PE_NO_ERROR);
    }
    EXPECT_EQ(ReadFile(folder.file("new")), "n");

    SetAllocationFilter(RefuseEveryAllocation);
    // When the allocation is refused, create returns null instead of a writer.
    PStreamWriterFile* none = PStreamWriterFile::create(path.c_str());
    SetAllocationFilter(nullptr);
    EXPECT_EQ(none, nullptr);
}

TEST(PStreamReader, GetAllAddsTheTerminatorForKnownAndUnknownSizes)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("five");
    WriteFile(path, "hello");

    PStreamReaderFile reader(path.c_str());
    PArray<unsigned char, 1> bytes;
    // With the terminator, the count is 5 bytes plus one zero, while the stream position stays at
    // 5.
    ASSERT_EQ(reader.getAll(bytes, true), PE_NO_ERROR);
    ASSERT_EQ(bytes.getCount(), 6u);
    EXPECT_EQ(std::memcmp(bytes.getElements(), "hello", 6), 0);
    EXPECT_EQ(reader.getPosition(), 5u);

    // The same bytes from a stream of unknown size, read in 2,048-byte blocks.
    BytesReader unknown("hello", -1);
    PArray<unsigned char, 1> fromBlocks;
    ASSERT_EQ(unknown.getAll(fromBlocks, true), PE_NO_ERROR);
    ASSERT_EQ(fromBlocks.getCount(), 6u);
    EXPECT_EQ(std::memcmp(fromBlocks.getElements(), "hello", 6), 0);
    // With an unknown size the reader asks for 2,048 bytes at a time until a request yields
    // nothing: 5 bytes, then 0.
    EXPECT_EQ(unknown.m_requests, (std::vector<uint32_t>{2048, 2048}));

    // Several blocks, without terminator.
    const std::string long_ = PatternBytes(5000);
    BytesReader several(long_, -1);
    PArray<unsigned char, 1> all;
    ASSERT_EQ(several.getAll(all, false), PE_NO_ERROR);
    ASSERT_EQ(all.getCount(), 5000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.getElements()), 5000), long_);
    // 2048 + 2048 + 904 bytes, then a fourth request that yields 0, which ends the read.
    EXPECT_EQ(several.m_requests, (std::vector<uint32_t>{2048, 2048, 2048, 2048}));
    EXPECT_EQ(several.getPosition(), 5000u);

    // What is left after the position, from a stream of known size.
    BytesReader rest("0123456789", 10);
    // With a known size, only the bytes from the position to the end are read: 10 - 4 = 6.
    rest.skip(4);
    PArray<unsigned char, 1> tail;
    ASSERT_EQ(rest.getAll(tail, false), PE_NO_ERROR);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail.getElements()), tail.getCount()),
              "456789");
}

TEST(PStreamReader, GetAllPutsTheTerminatorAfterWhatWasActuallyRead)
{
    // The size said 10 but only 4 bytes arrive (the file shrank).
    BytesReader shrunk("abcd", 10);
    PArray<unsigned char, 1> bytes;
    // The terminator goes after the 4 bytes that arrived, not at the stated size of 10.
    ASSERT_EQ(shrunk.getAll(bytes, true), PE_NO_ERROR);
    ASSERT_EQ(bytes.getCount(), 5u);
    EXPECT_EQ(std::memcmp(bytes.getElements(), "abcd", 5), 0);
}

TEST(PStreamReader, GetAllKeepsLargerStorageAndItsOwnership)
{
    // An owned array with room to spare keeps its block and shrinks its count.
    PArray<unsigned char, 1> owned;
    ASSERT_EQ(owned.resize(32), PE_NO_ERROR);
    unsigned char* block = owned.getElements();
    BytesReader reader("abc", 3);
    ASSERT_EQ(reader.getAll(owned, true), PE_NO_ERROR);
    EXPECT_EQ(owned.getElements(), block);
    // The count word is 3 bytes plus the terminator. No not-owned flag is set, so the block is
    // still owned.
    EXPECT_EQ(owned.getCountWord(), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(owned.getElements()), "abc");

    // Borrowed storage stays borrowed.
    unsigned char storage[8];
    PArray<unsigned char, 1> borrowed;
    // The not-owned flag is OR'd into the count word passed to setStorage.
    borrowed.setStorage(storage, 8 | kArrayNotOwned);
    BytesReader again("xy", -1);
    ASSERT_EQ(again.getAll(borrowed, false), PE_NO_ERROR);
    EXPECT_EQ(borrowed.getElements(), storage);
    // The not-owned flag survives the read; only the count part changes.
    EXPECT_EQ(borrowed.getCountWord(), 2u | kArrayNotOwned);
    EXPECT_EQ(std::memcmp(storage, "xy", 2), 0);

    // Nothing left and no terminator: owned storage is freed.
    BytesReader empty("", 0);
    // With no bytes and no terminator, the owned block from earlier is freed rather than kept
    // empty.
    ASSERT_EQ(empty.getAll(owned, false), PE_NO_ERROR);
    EXPECT_EQ(owned.getCount(), 0u);
    EXPECT_EQ(owned.getElements(), nullptr);
}

TEST(PStreamReader, GetAllReportsMemoryExhaustion)
{
    PlinthTest::PrintCapture capture;
    PArray<unsigned char, 1> bytes;

    BytesReader known("abc", 3);
    SetAllocationFilter(RefuseEveryAllocation);
    // With a known size the failure comes from the array's resize, whose name appears in the
    // report.
    EXPECT_EQ(known.getAll(bytes, true), PE_OUT_OF_MEMORY);
    SetAllocationFilter(nullptr);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Plinth::PArray<unsigned char,1>::resize"));

    BytesReader unknown(PatternBytes(3000), -1);
    SetAllocationFilter(RefuseEveryAllocation);
    EXPECT_EQ(unknown.getAll(bytes, true), PE_OUT_OF_MEMORY);
    SetAllocationFilter(nullptr);
    // After the failed block read the array is left empty.
    EXPECT_EQ(bytes.getCount(), 0u);
}

TEST(PStreamWriterMemory, CopiesWhatFitsAndRefusesTheRest)
{
    unsigned char buffer[4] = {0, 0, 0, 0};
    PStreamWriterMemory writer(buffer, 4);
    EXPECT_TRUE(writer.isOpen());
    EXPECT_EQ(writer.put("abc", 3), PE_NO_ERROR);
    EXPECT_EQ(writer.getPosition(), 3u);

    PlinthTest::PrintCapture capture;
    // Only one byte of room is left. The 'd' is copied in, but the write is refused and the
    // position stays at 3.
    EXPECT_EQ(writer.put("de", 2), PE_UNKNOWN_ERROR);
    EXPECT_EQ(writer.getPosition(), 3u);
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
    EXPECT_TRUE(
        capture.contains(PRINT_ERROR, "Tried to write 2 bytes to stream 'UNNAMED' but failed"));

    // A memory writer cannot open a path, and it stays open over its buffer.
    EXPECT_FALSE(writer.open("anything"));
    EXPECT_TRUE(writer.isOpen());
    EXPECT_TRUE(writer.rewind());
    EXPECT_EQ(writer.getPosition(), 0u);
    // A zero-length write succeeds.
    EXPECT_EQ(writer.put("", 0), PE_NO_ERROR);

    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.isOpen());
    // Closing drops the buffer, so the capacity is 0 and every later write fails.
    EXPECT_EQ(writer.getCapacity(), 0u);
    EXPECT_EQ(writer.put("z", 1), PE_UNKNOWN_ERROR);
}
