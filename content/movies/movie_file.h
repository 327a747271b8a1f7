// The movie files of the sample content: a SWF whose header gives the stage
// size, frame rate and frame count and whose body is a single End tag. The
// Flash kit stand-in reads no further; the registered C++ program of the
// file's name stands for its script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movies
{

struct MovieFileLayout
{
    uint32_t stageWidth = 1920;  // pixels
    uint32_t stageHeight = 1080;
    uint32_t framesPerSecond = 60;
    uint16_t frameCount = 1;
};

// The bytes of an uncompressed SWF 8 file with that header.
std::vector<uint8_t> makeMovieFile(const MovieFileLayout& layout);

// Writes the file, making its folders. False with the reason in error.
bool writeMovieFile(const std::string& path, const MovieFileLayout& layout, std::string* error);

}  // namespace movies
