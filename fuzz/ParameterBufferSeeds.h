// Seeds of parameter buffers for the GL loader's corpus: a variant and a
// buffer holding a colour, a texture record and a constant-buffer record
// (with a pointer into it), written with 4-byte pointers, whose buffer the
// reader lays out anew, and with this program's, in both byte orders. The
// engine must be started.
#pragma once

#include <string>

namespace PlinthFuzz
{

void WriteParameterBufferSeeds(const std::string& folder);

}  // namespace PlinthFuzz
