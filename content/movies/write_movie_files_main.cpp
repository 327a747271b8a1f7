// Writes the sample content's movie files under the folder given (the
// game's working folder): assets/swf/title.swf and
// assets/swf/orevault1080p_60fps.swf, both 1920 x 1080 at 60 frames a second.
#include <cstdio>
#include <string>

#include "content/movies/movie_file.h"

int main(int count, char** arguments)
{
    // An empty folder would put the files under the root folder.
    if (count != 2 || arguments[1][0] == '\0')
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", count > 0 ? arguments[0] : "movies");
        return 2;
    }
    const std::string folder = arguments[1];
    for (const char* name : {"assets/swf/title.swf", "assets/swf/orevault1080p_60fps.swf"})
    {
        std::string error;
        if (!movies::writeMovieFile(folder + "/" + name, movies::MovieFileLayout{}, &error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
