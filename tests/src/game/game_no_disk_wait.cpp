// Preloaded into the game by the end-to-end tests: the game's writes are not
// waited onto the disk. A scripted run counts frames, and the save system's
// answers (the title's list of worlds, a world stored or read) must come
// within the frames the script gives them; on a loaded machine one fsync took
// up to 0.4 s, so the game started some frames later and its pictures moved.
// What a save leaves on the disk when the game is killed is tested apart.
#include <fcntl.h>

namespace
{

// What the real calls answer for a descriptor that is not open.
int Synced(int descriptor)
{
    return fcntl(descriptor, F_GETFD) == -1 ? -1 : 0;
}

}  // namespace

extern "C" int fsync(int descriptor)
{
    return Synced(descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    return Synced(descriptor);
}
