/*
 * Looks up types by name in a red-black tree whose nodes are the types themselves. The tree is
 * ordered by the name's hash and then by the name, so registering a type links that type into the
 * tree. The registry is a function-local static, and a type leaves it by being unlinked, either
 * when the type is destroyed or when the registry is cleared.
 */
#include "ObjectModel/PlinthTypeRegistry.h"

#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"

namespace Plinth
{

namespace
{

// Hash first, as unsigned numbers, then the names byte by byte.
int CompareKeys(const PHashEntryConstKey& key, const PHashEntryConstKey& entry)
{
    if (key.m_hash != entry.m_hash)
    {
        return key.m_hash < entry.m_hash ? -1 : 1;
    }
    return std::strcmp(key.m_name, entry.m_name);
}

const PHashEntryConstKey& GetKey(const PRedBlackTreeNode* node)
{
    return static_cast<const PHashEntryConst*>(node)->m_key;
}

}  // namespace

PTypeRegistry& PTypeRegistry::getInstance()
{
    static PTypeRegistry s_registry;
    return s_registry;
}

PTypeRegistry::~PTypeRegistry()
{
    clear();
}

uint32_t PTypeRegistry::ComputeHash(const char* name)
{
    // Each byte adds only its low five bits, so 'A' and 'a' hash alike and strcmp tells them
    // apart. Example: "a" gives 1973 * 33 + 1 = 65110. A null or empty name gives 1973, and the
    // arithmetic wraps modulo 2^32.
    uint32_t hash = 1973;
    if (name != nullptr)
    {
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c)
        {
            hash = hash * 33 + (*c & 0x1Fu);
        }
    }
    return hash;
}

bool PTypeRegistry::registerType(PType* type)
{
    // Registration fails on a null name, a name already registered or a type already linked;
    // nothing changes in any of these cases.
    if (type->m_name == nullptr || find(type->m_name) != nullptr)
    {
        return false;
    }
    const PHashEntryConstKey key = {ComputeHash(type->m_name), type->m_name};
    if (type->isLinked())
    {
        return false;
    }
    // The key keeps the name pointer, not the characters, so the name must outlive the
    // registration.
    type->m_key = key;
    return m_tree.insert(
        type, [&key](const PRedBlackTreeNode* entry) { return CompareKeys(key, GetKey(entry)); });
}

PType* PTypeRegistry::find(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    const PHashEntryConstKey key = {ComputeHash(name), name};
    PRedBlackTreeNode* node = m_tree.find([&key](const PRedBlackTreeNode* entry)
                                          { return CompareKeys(key, GetKey(entry)); });
    return node != nullptr ? static_cast<PType*>(static_cast<PHashEntryConst*>(node)) : nullptr;
}

void PTypeRegistry::registerBuiltInTypes()
{
    // Calling this again registers nothing new, since each name is already found.
    registerType(GetTypeType());
    registerType(PClassDescriptor::GetClassDescriptor());
    registerType(PTypeDefault<bool>::getInstance());
    registerType(PTypeDefault<char>::getInstance());
    registerType(PTypeDefault<unsigned char>::getInstance());
    registerType(PTypeDefault<short>::getInstance());
    registerType(PTypeDefault<unsigned short>::getInstance());
    registerType(PTypeDefault<int>::getInstance());
    registerType(PTypeDefault<unsigned int>::getInstance());
    registerType(PTypeDefault<uint64_t>::getInstance());
    registerType(PTypeDefault<int64_t>::getInstance());
    registerType(PTypeDefault<float>::getInstance());
    registerType(PTypeDefault<double>::getInstance());
    registerType(PTypeDefault<PQWord>::getInstance());
}

void PTypeRegistry::unregisterType(PType* type)
{
    m_tree.erase(type);
}

void PTypeRegistry::clear()
{
    m_tree.clear();
}

}  // namespace Plinth
