// One pass of every save-file reader over bytes that may hold anything: the
// body of the reader's fuzz target, also run over a fixed corpus by the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace savetest
{

// Reads the bytes as each kind of save file, with the stream's size known and
// unknown. Whatever reads must write a well-formed file that reads back to the
// same bytes. False when that does not hold; a crash or hang is a failure too.
bool checkSaveFileReaders(const uint8_t* bytes, size_t count);

}  // namespace savetest
