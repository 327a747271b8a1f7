/*
 * Produces pseudo-random floats by hashing a counter that every call advances. It also gives the
 * object model a class whose one script-callable function is GenerateRandomFloat01. HashCounter
 * scrambles the counter with XORs, a rotation and two multiplications, and HashToFloat01 scales
 * the 32-bit hash toward the unit interval.
 */
#include "Scene/PlinthRandomGenerator.h"

#include <bit>

#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PRandom
{

namespace
{

// 2^32 divided by the golden ratio.
constexpr uint32_t kGoldenRatio = 0x9E3779B9u;
constexpr uint32_t kCounterMask = 0x00BC602Fu;

// Shared by every caller, so each value drawn depends on how many calls came before it across the
// whole program.
uint32_t g_counter = 0;

}  // namespace

uint32_t PRandomGenerator::HashCounter(uint32_t counter)
{
    uint32_t x = counter ^ kCounterMask;
    x *= kGoldenRatio;
    x ^= std::rotl(x, 6);
    x *= kGoldenRatio;
    return x + ((x >> 12) ^ (x << 5));
}

float PRandomGenerator::HashToFloat01(uint32_t hash)
{
    // The product is formed in double before narrowing to float: hash 0 gives 0, and 0x80000000
    // gives 0.5.
    return static_cast<float>(static_cast<double>(hash) * 0x1p-32);
}

float PRandomGenerator::GenerateRandomFloat01()
{
    // The increment comes first, so the first call hashes 1, not 0.
    return HashToFloat01(HashCounter(++g_counter));
}

PClassDescriptor* PRandomGenerator::GetClassDescriptor()
{
    return PRegisterClass<PRandomGenerator, PClassDescriptorWithoutDefaultConstructor, PBase>(
        "PRandomGenerator", 1);
}

void PRandomGenerator::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // These are statics so that the member and its caller outlive this call; the member's m_caller
    // keeps pointing at the caller.
    static PClassCallableMember s_generate(descriptor, "GenerateRandomFloat01", 0,
                                           PMEMBER_LIST_FUNCTIONS);
    static PFunctionCallerConcrete s_generateCaller(&PRandomGenerator::GenerateRandomFloat01);
    s_generate.m_caller = &s_generateCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRandom
