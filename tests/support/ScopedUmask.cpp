#include "support/ScopedUmask.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace PlinthTest
{

ScopedUmask::ScopedUmask(mode_t mask)
{
    const int threads = ThreadCount();
    if (threads > 1)
    {
        ADD_FAILURE() << "the umask is changed while the process runs " << threads << " threads";
    }
    m_previous = umask(mask);
}

ScopedUmask::~ScopedUmask()
{
    umask(m_previous);
}

int ThreadCount()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
    {
        return 0;
    }
    char line[256];
    int threads = 0;
    while (std::fgets(line, sizeof(line), status) != nullptr)
    {
        if (std::strncmp(line, "Threads:", 8) == 0 && std::sscanf(line + 8, "%d", &threads) == 1)
        {
            break;
        }
    }
    std::fclose(status);
    return threads;
}

}  // namespace PlinthTest
