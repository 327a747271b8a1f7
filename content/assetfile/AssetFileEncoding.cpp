// Packing of fixup tables: groups of records with one member, each coded by
// the shortest kind whose decoding gives the records in their order.
#include <algorithm>
#include <stdexcept>

#include "content/assetfile/AssetFileWriter.h"

namespace PlinthAssetFile
{

namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

// One record as the encoder sees it: its object and the payload fields.
struct Entry
{
    // Each record becomes one Entry before encoding; pointer records that name a user fixup leave
    // offset, destinationObject and destinationList at zero.
    uint32_t object = 0;
    uint32_t third = 0;  // element count, or a pointer's element index
    uint32_t offset = 0;
    // kNoUserFixup marks a record that points at a target instead of naming a user fixup; array
    // records always keep it.
    uint32_t userFixup = Format::kNoUserFixup;
    uint32_t destinationObject = 0;
    uint32_t destinationList = 0;
};

// Codes one group, that is, a run of records that share one member, as a single byte string. It
// holds references to the entries and the encoding, so both must outlive the encoder.
class GroupEncoder
{
public:
    GroupEncoder(bool pointer, bool pointerArray, uint32_t objectCount, uint32_t member,
                 const std::vector<Entry>& entries, const FixupEncoding& encoding)
        : m_pointer(pointer),
          m_pointerArray(pointerArray),
          m_objectCount(objectCount),
          m_member(member),
          m_entries(entries),
          m_encoding(encoding)
    {
        // The flags are fixed once, before any kind is tried, so every candidate kind codes the
        // same payload fields.
        chooseFlags();
    }

    std::vector<uint8_t> encode() const
    {
        std::vector<uint8_t> best;
        bool found = false;
        // Every kind is tried, or only the one that forcedKind names. The strict less-than test
        // keeps the lowest-numbered kind when two kinds give the same length.
        for (uint32_t kind = 0; kind < Format::PFIXUP_KIND_COUNT; ++kind)
        {
            if (m_encoding.forcedKind && *m_encoding.forcedKind != kind)
            {
                continue;
            }
            std::vector<uint8_t> bytes;
            // A kind that fails may already have written its header into bytes; that local vector
            // is dropped, so nothing partial reaches the output.
            if (encodeKind(kind, bytes) && (!found || bytes.size() < best.size()))
            {
                best = std::move(bytes);
                found = true;
            }
        }
        if (!found)
        {
            // Thrown when every kind rejects the records, or when forcedKind names a kind that
            // cannot give them.
            throw std::invalid_argument("no group kind can code these fixup records");
        }
        return best;
    }

private:
    void chooseFlags()
    {
        m_flags = 0;
        // Without omitFields no flag is set, and every field is written in full.
        if (!m_encoding.omitFields)
        {
            return;
        }
        // An empty group also passes every all_of test below, so it gets every flag it is eligible
        // for.
        const bool noThird = std::all_of(m_entries.begin(), m_entries.end(),
                                         [](const Entry& e) { return e.third == 0; });
        if (noThird)
        {
            m_flags |= Format::kFixupFlagNoThirdField;
        }
        if (!m_pointer)
        {
            return;
        }
        // Only records with no user fixup carry a destination, so only they decide the offset and
        // shared-list flags.
        std::vector<const Entry*> targets;
        for (const Entry& e : m_entries)
        {
            if (e.userFixup == Format::kNoUserFixup)
            {
                targets.push_back(&e);
            }
        }
        // NoUserFixup is set only when no record in the group names a user fixup, because the flag
        // removes the field for every record.
        if (targets.size() == m_entries.size())
        {
            m_flags |= Format::kFixupFlagNoUserFixup;
        }
        // When no record is a target, this check passes vacuously and NoOffset is set.
        if (std::all_of(targets.begin(), targets.end(),
                        [](const Entry* e) { return e->offset == 0; }))
        {
            m_flags |= Format::kFixupFlagNoOffset;
        }
        // A shared list saves a byte per record only from the second on.
        if (targets.size() >= 2 &&
            std::all_of(targets.begin(), targets.end(),
                        [&](const Entry* e)
                        { return e->destinationList == targets.front()->destinationList; }))
        {
            // The shared list is written once, in the group header, by encodeKind.
            m_flags |= Format::kFixupFlagSharedList;
            m_sharedList = targets.front()->destinationList;
        }
    }

    void appendIndex(std::vector<uint8_t>& bytes, uint32_t index) const
    {
        // With at most 255 objects each index takes one byte; larger lists code each index as a
        // varint. Example: index 300 in a list of 1000 objects takes the two bytes 0xAC 0x02.
        if (m_objectCount <= 255)
        {
            if (index > 255)
            {
                throw std::invalid_argument("object index does not fit the list's index byte");
            }
            bytes.push_back(uint8_t(index));
        }
        else
        {
            AppendVarint(bytes, index);
        }
    }

    // Writes one record's fields in the order that the flags leave them; the subgroup kind
    // compares these bytes to find records with equal payloads.
    void appendPayload(std::vector<uint8_t>& bytes, const Entry& e) const
    {
        if (!m_pointer)
        {
            if ((m_flags & Format::kFixupFlagNoThirdField) == 0)
            {
                AppendVarint(bytes, e.third);
            }
            // Pointer-array tables always write a zero offset, whatever the record holds.
            AppendVarint(bytes, m_pointerArray ? 0 : e.offset);
            return;
        }
        uint32_t u = 0;
        if ((m_flags & Format::kFixupFlagNoUserFixup) == 0)
        {
            // The stored value is shifted up by one so that zero can mean no user fixup. Example:
            // user fixup 0 is written as 1.
            u = e.userFixup == Format::kNoUserFixup ? 0 : e.userFixup + 1;
            AppendVarint(bytes, u);
        }
        // The destination fields follow only for target records; when the user-fixup field is
        // omitted, u stays 0 and every record is a target.
        if (u == 0)
        {
            AppendVarint(bytes, e.destinationObject);
            if ((m_flags & Format::kFixupFlagSharedList) == 0)
            {
                AppendVarint(bytes, e.destinationList);
            }
            if ((m_flags & Format::kFixupFlagNoOffset) == 0)
            {
                AppendVarint(bytes, e.offset);
            }
        }
        if ((m_flags & Format::kFixupFlagNoThirdField) == 0)
        {
            AppendVarint(bytes, e.third);
        }
    }

    static bool IsAscending(const std::vector<uint32_t>& objects)
    {
        for (size_t i = 1; i < objects.size(); ++i)
        {
            // The test is strict, so a repeated object also counts as out of order.
            if (objects[i] <= objects[i - 1])
            {
                return false;
            }
        }
        return true;
    }

    // Codes the objects as an index set of kind (2, 3, 4 or 6); false when
    // that kind cannot give them in this order.
    bool appendIndexSet(uint32_t kind, const std::vector<uint32_t>& objects,
                        std::vector<uint8_t>& bytes) const
    {
        const uint32_t n = m_objectCount;
        const bool inList = std::all_of(objects.begin(), objects.end(),
                                        [n](uint32_t object) { return object < n; });
        switch (kind)
        {
            // Any order, duplicates and out-of-range indices are allowed here: the count is
            // followed by each index as given, with the byte-size checks that appendIndex applies.
            case Format::PFIXUP_KIND_LISTED:
                AppendVarint(bytes, uint32_t(objects.size()));
                for (uint32_t object : objects)
                {
                    appendIndex(bytes, object);
                }
                return true;
            case Format::PFIXUP_KIND_EXCLUDED:
            {
                if (!inList || !IsAscending(objects))
                {
                    return false;
                }
                // The complement is written instead. Example: n = 5 with objects {1, 3} writes 3,
                // then 0, 2 and 4.
                AppendVarint(bytes, n - uint32_t(objects.size()));
                size_t next = 0;
                for (uint32_t i = 0; i < n; ++i)
                {
                    if (next < objects.size() && objects[next] == i)
                    {
                        ++next;
                    }
                    else
                    {
                        appendIndex(bytes, i);
                    }
                }
                return true;
            }
            case Format::PFIXUP_KIND_MASK:
            {
                if (!inList || !IsAscending(objects))
                {
                    return false;
                }
                // One bit per object, lowest bit first within each byte. Example: n = 10 with
                // objects {0, 9} gives the two bytes 0x01 and 0x02.
                std::vector<uint8_t> mask((size_t(n) + 7) / 8, 0);
                for (uint32_t object : objects)
                {
                    mask[object >> 3] |= uint8_t(1u << (object & 7));
                }
                bytes.insert(bytes.end(), mask.begin(), mask.end());
                return true;
            }
            case Format::PFIXUP_KIND_STRIDED:
            {
                // Writes start, step and count. Example: {2, 5, 8} writes 2, 3, 3. A single
                // object, or a repeated one such as {4, 4, 4}, gets step 0. Indices are not
                // checked against the object count here.
                if (objects.empty() || (objects.size() >= 2 && objects[1] < objects[0]))
                {
                    return false;
                }
                const uint32_t step = objects.size() >= 2 ? objects[1] - objects[0] : 0;
                for (size_t i = 1; i < objects.size(); ++i)
                {
                    if (objects[i] != objects[0] + uint32_t(i) * step)
                    {
                        return false;
                    }
                }
                AppendVarint(bytes, objects[0]);
                AppendVarint(bytes, step);
                AppendVarint(bytes, uint32_t(objects.size()));
                return true;
            }
            default:
                break;
        }
        return false;
    }

    bool encodeKind(uint32_t kind, std::vector<uint8_t>& bytes) const
    {
        const uint32_t n = m_objectCount;
        std::vector<uint32_t> objects;
        for (const Entry& e : m_entries)
        {
            objects.push_back(e.object);
        }
        // The header byte carries the kind in its low bits and the flags that kFixupGroupFlagMask
        // keeps.
        bytes.push_back(uint8_t(kind | (m_flags & Format::kFixupGroupFlagMask)));
        // The member is rotated left by one bit. Example: member 5 is written as 10, and
        // 0x80000001 as 3.
        AppendVarint(bytes, (m_member << 1) | (m_member >> 31));
        if (m_pointer && (m_flags & Format::kFixupFlagSharedList) != 0)
        {
            AppendVarint(bytes, m_sharedList);
        }
        switch (kind)
        {
            // This kind writes no indices, so it applies only when the records are exactly objects
            // 0 to n-1 in that order.
            case Format::PFIXUP_KIND_EVERY_OBJECT:
                if (objects.size() != n)
                {
                    return false;
                }
                for (uint32_t i = 0; i < n; ++i)
                {
                    if (objects[i] != i)
                    {
                        return false;
                    }
                }
                break;
            case Format::PFIXUP_KIND_LISTED:
            case Format::PFIXUP_KIND_EXCLUDED:
            case Format::PFIXUP_KIND_MASK:
            case Format::PFIXUP_KIND_STRIDED:
                if (!appendIndexSet(kind, objects, bytes))
                {
                    return false;
                }
                break;
            // Indices and payloads are interleaved per record. With a single object the index is
            // left out, and every record must then be object 0.
            case Format::PFIXUP_KIND_EXPLICIT:
                AppendVarint(bytes, uint32_t(objects.size()));
                for (const Entry& e : m_entries)
                {
                    if (n == 1)
                    {
                        if (e.object != 0)
                        {
                            return false;
                        }
                    }
                    else
                    {
                        appendIndex(bytes, e.object);
                    }
                    appendPayload(bytes, e);
                }
                return true;
            case Format::PFIXUP_KIND_SUBGROUPS:
                return encodeSubgroups(objects, bytes);
            default:
                return false;
        }
        // For the index-set kinds and for every-object, all payloads follow the indices, in record
        // order.
        for (const Entry& e : m_entries)
        {
            appendPayload(bytes, e);
        }
        return true;
    }

    // Kind 1: the records cover every object once; runs of equal payload
    // become sub-groups.
    bool encodeSubgroups(const std::vector<uint32_t>& objects, std::vector<uint8_t>& bytes) const
    {
        // The records must name every object exactly once, in any order.
        std::vector<uint32_t> sorted = objects;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.size() != m_objectCount || sorted.empty())
        {
            return false;
        }
        for (uint32_t i = 0; i < m_objectCount; ++i)
        {
            if (sorted[i] != i)
            {
                return false;
            }
        }
        // Consecutive records whose payload bytes are equal form one subgroup, coded as its
        // sub-kind byte, then the shared payload, then its objects' index set.
        size_t begin = 0;
        while (begin < m_entries.size())
        {
            std::vector<uint8_t> payload;
            appendPayload(payload, m_entries[begin]);
            size_t end = begin + 1;
            while (end < m_entries.size())
            {
                std::vector<uint8_t> next;
                appendPayload(next, m_entries[end]);
                if (next != payload)
                {
                    break;
                }
                ++end;
            }
            const std::vector<uint32_t> segment(objects.begin() + begin, objects.begin() + end);
            std::vector<uint8_t> best;
            // Example: objects 2, 0, 1 with payloads A, A, B. The first run {2, 0} is out of
            // order, so only the listed sub-kind can code it; the run {1} takes whichever sub-kind
            // is shortest, with the earlier sub-kind winning a tie.
            for (uint32_t subKind : {2u, 3u, 4u, 6u})
            {
                if (m_encoding.forcedSubKind && *m_encoding.forcedSubKind != subKind)
                {
                    continue;
                }
                std::vector<uint8_t> candidate{uint8_t(subKind)};
                candidate.insert(candidate.end(), payload.begin(), payload.end());
                // The excluded and mask sub-kinds measure against the whole object count, not
                // against the run.
                if (appendIndexSet(subKind, segment, candidate) &&
                    (best.empty() || candidate.size() < best.size()))
                {
                    best = std::move(candidate);
                }
            }
            if (best.empty())
            {
                // A run that no sub-kind can code, for example under forcedSubKind, makes the
                // whole kind fail.
                return false;
            }
            bytes.insert(bytes.end(), best.begin(), best.end());
            begin = end;
        }
        return true;
    }

    bool m_pointer;
    bool m_pointerArray;
    uint32_t m_objectCount;
    uint32_t m_member;
    const std::vector<Entry>& m_entries;
    const FixupEncoding& m_encoding;
    uint32_t m_flags = 0;
    uint32_t m_sharedList = 0;
};

// Runs of consecutive records with one member, each as one group.
template <typename Record, typename ToEntry>
void EncodeList(std::vector<uint8_t>& bytes, bool pointer, bool pointerArray, uint32_t objectCount,
                const std::vector<Record>& records, const FixupEncoding& encoding, ToEntry toEntry)
{
    // Records with the same member that are not adjacent become separate groups. No list count or
    // separator is written, so an empty record list adds nothing.
    size_t begin = 0;
    while (begin < records.size())
    {
        size_t end = begin;
        std::vector<Entry> entries;
        while (end < records.size() && records[end].m_member == records[begin].m_member)
        {
            entries.push_back(toEntry(records[end]));
            ++end;
        }
        const GroupEncoder group(pointer, pointerArray, objectCount, records[begin].m_member,
                                 entries, encoding);
        const std::vector<uint8_t> groupBytes = group.encode();
        bytes.insert(bytes.end(), groupBytes.begin(), groupBytes.end());
        begin = end;
    }
}

}  // namespace

// Writes seven bits at a time, low bits first, with the high bit set on every byte except the
// last. A uint32_t takes at most five bytes; for example, 300 becomes 0xAC 0x02.
void AppendVarint(std::vector<uint8_t>& bytes, uint32_t value)
{
    while (value >= 0x80)
    {
        bytes.push_back(uint8_t(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(uint8_t(value));
}

// Each list's groups are appended directly after the previous list's.
std::vector<uint8_t> EncodeArrayFixupTable(const std::vector<ListArrayFixups>& lists,
                                           bool pointerArray, const FixupEncoding& encoding)
{
    std::vector<uint8_t> bytes;
    for (const ListArrayFixups& list : lists)
    {
        EncodeList(bytes, false, pointerArray, list.objectCount, list.records, encoding,
                   [](const PArrayFixup& r)
                   {
                       Entry e;
                       e.object = r.m_object;
                       e.third = r.m_count;
                       e.offset = r.m_offset;
                       return e;
                   });
    }
    return bytes;
}

std::vector<uint8_t> EncodePointerFixupTable(const std::vector<ListPointerFixups>& lists,
                                             const FixupEncoding& encoding)
{
    std::vector<uint8_t> bytes;
    for (const ListPointerFixups& list : lists)
    {
        EncodeList(bytes, true, false, list.objectCount, list.records, encoding,
                   [](const PPointerFixup& r)
                   {
                       Entry e;
                       e.object = r.m_object;
                       e.third = r.m_elementIndex;
                       e.userFixup = r.m_userFixup;
                       // A record that names a user fixup keeps only its object, element index and
                       // user fixup, so that the payload writer emits no destination fields for
                       // it.
                       if (r.m_userFixup == Format::kNoUserFixup)
                       {
                           e.offset = r.m_destinationOffset;
                           e.destinationObject = r.m_destinationObject;
                           e.destinationList = r.m_destinationList;
                       }
                       return e;
                   });
    }
    return bytes;
}

}  // namespace PlinthAssetFile
