/*
 * Tests for the scalar member converters and the type lookup by name. SingleConversion places one
 * value at offset 4 of a zeroed file buffer and lets the converter chosen by findMemberConverter
 * write it to offset 16 of a runtime buffer. That runtime buffer belongs to a Probe member made by
 * ProbeMember. Convert wraps this for one source and destination type, and Quad, Low and High
 * build and read the two 64-bit halves of a PQWord. The later tests drive converters directly over
 * runs of objects, fixed arrays and the reverse direction. Every test first calls
 * PrepareObjectModel through the fixture's SetUp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ConversionTestClasses.h"
#include "Serialization/Internal/PlinthMemberConverter.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary::PInternal;
using namespace ConversionTest;

namespace
{

// The twelve scalar types in the conversion table's order.
std::vector<PType*> ScalarTypes()
{
    return {PGetType<bool>(),         PGetType<char>(),           PGetType<unsigned char>(),
            PGetType<short>(),        PGetType<unsigned short>(), PGetType<int>(),
            PGetType<unsigned int>(), PGetType<uint64_t>(),       PGetType<int64_t>(),
            PGetType<float>(),        PGetType<double>(),         PGetType<PQWord>()};
}

// A class of 64 bytes whose members of every scalar type lie at offset 16,
// as a runtime side for single conversions, and one fixed array member.
struct Probe : PBase
{
    // The 64 bytes leave room for a member of any scalar size at offset 16, up to the 16 bytes of
    // PQWord, and for the three-float array at offset 8.
    alignas(16) uint8_t m_bytes[64];

    static PClassDescriptor* GetClassDescriptor()
    {
        // Registers Probe as ConversionProbe with PBase as parent; its members are built by hand
        // in ProbeMember and in the runs test, so DeclareMembers declares none.
        return PRegisterClass<Probe, PClassDescriptorConcrete, PBase>("ConversionProbe");
    }
    static void DeclareMembers() {}
};

PClassDataMember* ProbeMember(PType* type)
{
    // The static vector keeps each member alive for the rest of the program, so a returned pointer
    // stays valid across tests. A second request for the same type reuses the non-array member
    // made the first time.
    static std::vector<std::unique_ptr<PClassDataMember>> s_members;
    for (const auto& member : s_members)
    {
        if (member->m_type == type && member->asArray() == nullptr)
        {
            return member.get();
        }
    }
    s_members.push_back(
        std::make_unique<PClassDataMember>(Probe::GetClassDescriptor(), type, type->m_name, 16, 0));
    return s_members.back().get();
}

// One member converted once: the file side holds the value at offset 4 in
// its source type, the runtime side receives it at offset 16.
struct SingleConversion
{
    PPackedMember file = {};
    PDataMemberMapping member;

    SingleConversion(PType* fileType, PType* runtimeType)
    {
        // The file value lies at offset 4 and is one element of the file type's size;
        // m_elementCount stays 0 from the zero initialisation.
        file.m_offset = 4;
        file.m_elementSize = fileType->m_size;
        member.fileMember = &file;
        member.fileType = fileType;
        member.runtimeMember = ProbeMember(runtimeType);
    }

    std::vector<uint8_t> run(const void* value)
    {
        std::vector<uint8_t> source(64, 0);
        // Filled with 0xEE so any destination byte the converter did not write stands out.
        std::vector<uint8_t> destination(64, 0xEE);
        std::memcpy(source.data() + 4, value, member.fileType->m_size);
        PMemberConvertFunction convert =
            findMemberConverter(member.fileType, member.runtimeMember->m_type);
        EXPECT_NE(convert, nullptr);
        // One object with strides of 64 on both sides; the last field is 1 here, while the reverse
        // run in the runs test passes 0.
        const PMemberConversionInfo info = {1, 64, 64, 1};
        convert(source.data(), destination.data(), info, member);
        // Only the runtime type's bytes at offset 16 are returned, e.g. 4 bytes for float and 16
        // for PQWord.
        return std::vector<uint8_t>(
            destination.begin() + 16,
            destination.begin() + 16 + member.runtimeMember->m_type->m_size);
    }
};

template <typename From, typename To>
To Convert(From value)
{
    SingleConversion conversion(PGetType<From>(), PGetType<To>());
    const std::vector<uint8_t> bytes = conversion.run(&value);
    To result;
    std::memcpy(&result, bytes.data(), sizeof(To));
    return result;
}

PQWord Quad(uint64_t low, uint64_t high)
{
    // The low half is copied from m_words[0] and the high half from m_words[2]; Low and High read
    // the same places.
    PQWord value;
    std::memcpy(&value.m_words[0], &low, 8);
    std::memcpy(&value.m_words[2], &high, 8);
    return value;
}

uint64_t Low(const PQWord& value)
{
    uint64_t low;
    std::memcpy(&low, &value.m_words[0], 8);
    return low;
}

uint64_t High(const PQWord& value)
{
    uint64_t high;
    std::memcpy(&high, &value.m_words[2], 8);
    return high;
}

class MemberConverter : public ::testing::Test
{
protected:
    void SetUp() override { PrepareObjectModel(); }
};

}  // namespace

TEST_F(MemberConverter, EveryPairOfScalarTypesHasItsOwnFunction)
{
    const std::vector<PType*> types = ScalarTypes();
    std::set<PMemberConvertFunction> functions;
    for (PType* source : types)
    {
        for (PType* destination : types)
        {
            PMemberConvertFunction convert = findMemberConverter(source, destination);
            ASSERT_NE(convert, nullptr) << source->m_name << " to " << destination->m_name;
            functions.insert(convert);
        }
    }
    // 12 types give 12 × 12 = 144 ordered pairs, and the set must hold 144 distinct functions, so
    // no two pairs share one.
    EXPECT_EQ(functions.size(), 144u);

    // Anything that is not two scalar types has none.
    EXPECT_EQ(findMemberConverter(PGetType<int>(), ConvPoint::GetClassDescriptor()), nullptr);
    // The type type, the result type and a null type are not among the twelve scalars, so none of
    // them has a converter.
    EXPECT_EQ(findMemberConverter(GetTypeType(), PGetType<int>()), nullptr);
    EXPECT_EQ(findMemberConverter(GetResultType(), PGetType<int>()), nullptr);
    EXPECT_EQ(findMemberConverter(nullptr, PGetType<int>()), nullptr);

    // Clearing the registry gives the same functions again.
    const PMemberConvertFunction before = findMemberConverter(PGetType<int>(), PGetType<float>());
    // After the registry is cleared a lookup returns the same function pointer again, so the
    // functions themselves do not depend on the registry.
    clearMemberConverters();
    EXPECT_EQ(findMemberConverter(PGetType<int>(), PGetType<float>()), before);
    clearMemberConverters();
    EXPECT_EQ(findMemberConverter(PGetType<float>(), PGetType<int>()),
              findMemberConverter(PGetType<float>(), PGetType<int>()));
}

TEST_F(MemberConverter, FloatingPointToIntegerTruncatesThroughItsIntermediate)
{
    // The table's examples.
    EXPECT_EQ((Convert<float, uint8_t>(-1.5f)), 0xFF);
    // 3.0e9 exceeds the signed 32-bit range, but PUInt32 goes through a signed 64-bit value, so it
    // comes out exact.
    EXPECT_EQ((Convert<float, uint32_t>(3.0e9f)), 3000000000u);
    // Through a signed 32-bit value whose low bytes are kept.
    EXPECT_EQ((Convert<double, char>(-3.7)), char(-3));
    // 70000.9 truncates to 70000, and its low 16 bits are 70000 − 65536 = 4464.
    EXPECT_EQ((Convert<double, short>(70000.9)), short(70000 & 0xFFFF));
    EXPECT_EQ((Convert<double, unsigned short>(-1.0)), 0xFFFF);
    // To PUInt32 through a signed 64-bit value.
    EXPECT_EQ((Convert<double, uint32_t>(-1.0)), 0xFFFFFFFFu);
    // 5.0e9 fits the 64-bit intermediate, and its low 32 bits are 5000000000 − 4294967296 =
    // 705032704.
    EXPECT_EQ((Convert<float, uint32_t>(5.0e9f)), uint32_t(5000000000ull));
    EXPECT_EQ((Convert<double, int64_t>(-9.0e15)), int64_t(-9000000000000000));

    // Out of the intermediate's range, and NaN: its most negative value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ((Convert<double, int>(1.0e10)), std::numeric_limits<int>::min());
    EXPECT_EQ((Convert<double, int>(-2147483649.0)), std::numeric_limits<int>::min());
    // -2147483648.9 truncates to exactly -2147483648, which is in range, so this value equals the
    // minimum by arithmetic alone.
    EXPECT_EQ((Convert<double, int>(-2147483648.9)), std::numeric_limits<int>::min());
    // Truncation drops the .9 and leaves 2147483647, the largest signed 32-bit value, so no
    // overflow occurs.
    EXPECT_EQ((Convert<double, int>(2147483647.9)), 2147483647);
    EXPECT_EQ((Convert<float, int>(std::numeric_limits<float>::infinity())),
              std::numeric_limits<int>::min());
    // NaN gives 0x80000000 in the 32-bit intermediate, and its low byte is 0.
    EXPECT_EQ((Convert<double, uint8_t>(nan)), 0x00);
    EXPECT_EQ((Convert<double, short>(nan)), 0);
    // PUInt32 uses the 64-bit intermediate, whose most negative value 0x8000000000000000 has zero
    // low 32 bits.
    EXPECT_EQ((Convert<double, unsigned int>(nan)), 0u);
    EXPECT_EQ((Convert<double, int64_t>(nan)), std::numeric_limits<int64_t>::min());
    // 1.0e19 is beyond the signed 64-bit maximum, so the intermediate becomes its most negative
    // value even for an unsigned destination.
    EXPECT_EQ((Convert<double, uint64_t>(1.0e19)), 0x8000000000000000ull);
    EXPECT_EQ((Convert<double, int64_t>(-9223372036854775808.0)),
              std::numeric_limits<int64_t>::min());
    const PQWord wide = Convert<float, PQWord>(1.0e20f);
    // 1.0e20 overflows the 64-bit intermediate; the low half takes its most negative value and the
    // high half stays 0.
    EXPECT_EQ(Low(wide), 0x8000000000000000ull);
    EXPECT_EQ(High(wide), 0u);
    const PQWord negative = Convert<double, PQWord>(-2.5);
    // -2.5 truncates to -2 in the low half, and the high half is 0, not a sign extension.
    EXPECT_EQ(Low(negative), uint64_t(-2));
    EXPECT_EQ(High(negative), 0u);
}

TEST_F(MemberConverter, IntegersToFloatingPointRoundOnceAndKeepUnsignedValues)
{
    EXPECT_EQ((Convert<int, float>(7)), 7.0f);
    EXPECT_EQ((Convert<unsigned int, double>(0xFFFFFFFFu)), 4294967295.0);
    // 4294967295 needs 32 significant bits, but float keeps 24, so it rounds to 2^32.
    EXPECT_EQ((Convert<unsigned int, float>(0xFFFFFFFFu)), 4294967296.0f);
    // Double keeps 53 bits, so the trailing 1 is lost and the value, read as unsigned, becomes
    // 2^63.
    EXPECT_EQ((Convert<uint64_t, double>(0x8000000000000001ull)), 9223372036854775808.0);
    EXPECT_EQ((Convert<uint64_t, float>(~0ull)), 18446744073709551616.0f);
    EXPECT_EQ((Convert<char, double>(char(-5))), -5.0);
    EXPECT_EQ((Convert<unsigned char, float>(0xFF)), 255.0f);
    // Straight to float: through double this would round twice and give 2^60.
    const int64_t twice = (int64_t(1) << 60) + (int64_t(1) << 36) + 1;
    // Float's spacing at 2^60 is 2^37, and 2^36 + 1 is just over half of it, so a direct
    // conversion rounds up. Through double the +1 is lost first, which leaves an exact tie at 2^60
    // + 2^36 that rounds to even, 2^60.
    EXPECT_EQ((Convert<int64_t, float>(twice)), float((int64_t(1) << 60) + (int64_t(1) << 37)));
    // A 128-bit value converts as the signed value of its low half.
    EXPECT_EQ((Convert<PQWord, double>(Quad(uint64_t(-3), 1))), -3.0);
    // Only the high half is set, so the low half is 0.
    EXPECT_EQ((Convert<PQWord, double>(Quad(0, 0xFFFF))), 0.0);
    // Floating point to floating point.
    EXPECT_EQ((Convert<float, double>(0.1f)), double(0.1f));
    EXPECT_EQ((Convert<double, float>(0.1)), 0.1f);
    // NaN stays NaN when narrowed from double to float.
    EXPECT_TRUE(std::isnan(Convert<double, float>(std::numeric_limits<double>::quiet_NaN())));
}

TEST_F(MemberConverter, IntegersWidenByTheirSignAndNarrowToLowBytes)
{
    // char -1 is sign-extended to all 16 bits.
    EXPECT_EQ((Convert<char, unsigned short>(char(-1))), 0xFFFF);
    // An unsigned source is zero-extended, so 0xFF stays 255.
    EXPECT_EQ((Convert<unsigned char, short>(0xFF)), 0x00FF);
    EXPECT_EQ((Convert<int, uint64_t>(-1)), ~0ull);
    EXPECT_EQ((Convert<unsigned int, int64_t>(0xFFFFFFFFu)), int64_t(0xFFFFFFFF));
    EXPECT_EQ((Convert<int, unsigned char>(0x1234)), 0x34);
    // Only the low 16 bits, 0xDEF0, are kept.
    EXPECT_EQ((Convert<uint64_t, short>(0x123456789ABCDEF0ull)), short(0xDEF0));
    EXPECT_EQ((Convert<short, unsigned short>(short(-2))), 0xFFFE);

    // Into 128 bits: extended to 64 bits in the low half, the high half 0.
    const PQWord fromShort = Convert<short, PQWord>(short(-2));
    // Sign extension reaches 64 bits only; the high half of the PQWord is 0.
    EXPECT_EQ(Low(fromShort), uint64_t(-2));
    EXPECT_EQ(High(fromShort), 0u);
    const PQWord fromUnsigned = Convert<unsigned int, PQWord>(0x80000000u);
    EXPECT_EQ(Low(fromUnsigned), 0x80000000ull);
    EXPECT_EQ(High(fromUnsigned), 0u);
    const PQWord fromSigned64 = Convert<int64_t, PQWord>(-1);
    EXPECT_EQ(Low(fromSigned64), ~0ull);
    EXPECT_EQ(High(fromSigned64), 0u);
    // Out of 128 bits: the low bytes; 128 to 128 copies all 16 bytes.
    EXPECT_EQ((Convert<PQWord, unsigned int>(Quad(0x1122334455667788ull, 9))), 0x55667788u);
    const PQWord copied = Convert<PQWord, PQWord>(Quad(5, 0xABCDull));
    EXPECT_EQ(Low(copied), 5u);
    EXPECT_EQ(High(copied), 0xABCDull);
}

TEST_F(MemberConverter, BoolDestinationsNormaliseAndSourcesKeepTheirByte)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto toBool = [](auto value)
    {
        SingleConversion conversion(PGetType<decltype(value)>(), PGetType<bool>());
        return conversion.run(&value)[0];
    };
    // NaN is not equal to zero, so it converts to true; -0.0 equals zero and gives false.
    EXPECT_EQ(toBool(float(nan)), 1);
    EXPECT_EQ(toBool(nan), 1);
    EXPECT_EQ(toBool(-0.0), 0);
    EXPECT_EQ(toBool(0.25f), 1);
    EXPECT_EQ(toBool(int64_t(1) << 40), 1);
    EXPECT_EQ(toBool(short(0)), 0);
    // Of 128 bits only the low half counts.
    EXPECT_EQ(toBool(Quad(0, 1)), 0);
    EXPECT_EQ(toBool(Quad(2, 0)), 1);

    // A bool holding the byte 2: normalised into bool, kept into PUInt8.
    const uint8_t two = 2;
    SingleConversion boolToBool(PGetType<bool>(), PGetType<bool>());
    // A bool destination normalises any non-zero byte to 1, while PUInt8 keeps the raw 2 and float
    // reads it as 2.0.
    EXPECT_EQ(boolToBool.run(&two)[0], 1);
    SingleConversion boolToByte(PGetType<bool>(), PGetType<unsigned char>());
    EXPECT_EQ(boolToByte.run(&two)[0], 2);
    SingleConversion boolToFloat(PGetType<bool>(), PGetType<float>());
    float asFloat;
    std::memcpy(&asFloat, boolToFloat.run(&two).data(), 4);
    EXPECT_EQ(asFloat, 2.0f);
}

// A run of objects, strides differing on the two sides, a fixed array whose
// elements all convert, and the reverse direction.
TEST_F(MemberConverter, RunsConvertEveryObjectAndEveryElementBothLayoutsHold)
{
    PClassDescriptor* probe = Probe::GetClassDescriptor();
    // Three floats at runtime offset 8, so one Probe object's array covers bytes 8 to 19.
    static PClassDataMemberArrayFixedSize s_array(probe, PGetType<float>(), "m_floats", 8, 0, 3);
    PPackedMember file = {};
    file.m_offset = 2;
    file.m_elementSize = 2;
    // The file side holds four PInt16 elements starting at offset 2 of each object.
    file.m_elementCount = 4;
    PDataMemberMapping member;
    member.fileMember = &file;
    member.fileType = PGetType<short>();
    member.runtimeMember = &s_array;

    // Three file objects of 12 bytes, each holding four PInt16 at offset 2.
    std::vector<uint8_t> source(36, 0);
    for (int object = 0; object < 3; ++object)
    {
        for (int element = 0; element < 4; ++element)
        {
            Write<short>(source.data(), object * 12 + 2 + element * 2,
                         short(-(object * 10 + element)));
        }
    }
    std::vector<uint8_t> destination(3 * 24, 0);
    // Three objects; the file side steps 12 bytes per object and the runtime side 24.
    const PMemberConversionInfo info = {3, 12, 24, 1};
    findMemberConverter(PGetType<short>(), PGetType<float>())(source.data(), destination.data(),
                                                              info, member);
    for (int object = 0; object < 3; ++object)
    {
        for (int element = 0; element < 3; ++element)
        {
            // Element e of object o holds -(o·10 + e) in both layouts, e.g. object 2, element 1
            // reads -21.0.
            EXPECT_EQ(Read<float>(destination.data(), object * 24 + 8 + element * 4),
                      -float(object * 10 + element));
        }
        // The runtime array holds three: the file's fourth element is dropped.
        EXPECT_EQ(Read<uint32_t>(destination.data(), object * 24 + 20), 0u);
    }

    // From the runtime layout into the file's: the offsets swap roles.
    std::vector<uint8_t> back(36, 0);
    // Reading the runtime buffer with stride 24 and writing file objects of stride 12, with the
    // last field 0.
    const PMemberConversionInfo reverse = {3, 24, 12, 0};
    findMemberConverter(PGetType<float>(), PGetType<short>())(destination.data(), back.data(),
                                                              reverse, member);
    for (int object = 0; object < 3; ++object)
    {
        // Element 2 comes back as short. Element 3 stays 0, because the runtime array supplies
        // only three values.
        EXPECT_EQ(Read<short>(back.data(), object * 12 + 2 + 2 * 2), short(-(object * 10 + 2)));
        EXPECT_EQ(Read<short>(back.data(), object * 12 + 2 + 3 * 2), 0);
    }

    // Byte copies stay inside both arrays.
    file.m_elementSize = 4;
    // The file side now spans 5 × 4 = 20 bytes and the runtime array 12. The copy fills bytes 8 to
    // 19 and leaves offset 20 at 0.
    file.m_elementCount = 5;
    std::vector<uint8_t> wide(64, 0x11);
    std::vector<uint8_t> copy(64, 0);
    const PMemberConversionInfo single = {1, 64, 64, 1};
    copyMemberBytes(wide.data(), copy.data(), single, member);
    EXPECT_EQ(Read<uint32_t>(copy.data(), 8 + 8), 0x11111111u);
    EXPECT_EQ(Read<uint32_t>(copy.data(), 8 + 12), 0u);
    std::vector<uint8_t> untouched(64, 0x22);
    // skipMember writes nothing, so every destination byte keeps 0x22.
    skipMember(wide.data(), untouched.data(), single, member);
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0x22));

    // A file member narrower than the type it names is left alone.
    file.m_elementSize = 1;
    file.m_elementCount = 0;
    std::vector<uint8_t> keep(64, 0x33);
    // The source holds 0x11 bytes, so any write would show up against keep's 0x33.
    findMemberConverter(PGetType<short>(), PGetType<float>())(wide.data(), keep.data(), single,
                                                              member);
    EXPECT_EQ(keep, std::vector<uint8_t>(64, 0x33));
}

TEST_F(MemberConverter, TypesAreFoundByExactNameInATreeOfTypes)
{
    PTypeDefault<int> first("Alpha");
    // The two names differ only in case.
    PTypeDefault<int> second("alpha");
    PRedBlackTree tree;
    for (PType* type : {static_cast<PType*>(&first), static_cast<PType*>(&second)})
    {
        tree.insert(type,
                    [type](const PRedBlackTreeNode* node)
                    {
                        const auto* other =
                            static_cast<const PType*>(static_cast<const PHashEntryConst*>(node));
                        // Nodes are ordered by address, never by name, and the comparator never
                        // returns 0. The test still expects findTypeByName to find each name.
                        return type < other ? -1 : 1;
                    });
    }
    EXPECT_EQ(findTypeByName(tree, "alpha"), &second);
    EXPECT_EQ(findTypeByName(tree, "Alpha"), &first);
    // Matching is case-sensitive, and a null name finds nothing.
    EXPECT_EQ(findTypeByName(tree, "ALPHA"), nullptr);
    EXPECT_EQ(findTypeByName(tree, nullptr), nullptr);
    // Cleared while first and second, which the nodes are cast back to, are still in scope.
    tree.clear();
}
