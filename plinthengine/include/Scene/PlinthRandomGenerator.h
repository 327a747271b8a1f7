// PRandomGenerator: the class that carries the script function
// GenerateRandomFloat01, a stream of pseudo-random numbers in [0, 1] made by
// hashing a process-wide call counter. There is no seed: every run gives the
// same stream. No objects of the class are made.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"

namespace Plinth
{

class PClassDescriptor;

namespace PRandom
{

class PRandomGenerator : public PBase
{
public:
    // Advances the counter (unsynchronised: call from one thread) and returns
    // the hash of its new value as a float in [0, 1]. The first call of a
    // process hashes 1; after 2^32 calls the stream repeats.
    static float GenerateRandomFloat01();

    // The 32-bit hash of a counter value.
    static uint32_t HashCounter(uint32_t counter);
    // hash x 2^-32, rounded to the nearest float: hashes of 2^32 - 128 and
    // more give exactly 1.
    static float HashToFloat01(uint32_t hash);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace PRandom
}  // namespace Plinth
