/*
 * Sets the umask for the object's lifetime and restores the saved mask on destruction.
 */
#include "support/ScopedUmask.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>

#include "PlinthSystemFiles.h"

namespace PlinthTest
{

ScopedUmask::ScopedUmask(mode_t mask)
{
    const uint32_t threads = Plinth::ThreadsShown();
    // The mask is still set after the failure is added, so the test goes on with the mask it asked
    // for.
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

}  // namespace PlinthTest
