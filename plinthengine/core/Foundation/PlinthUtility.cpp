/*
 * Keeps every PUtility in one intrusive singly linked list, sorted by ascending priority. The
 * constructor links each object in, the destructor unlinks it, and GetFirst returns the head for
 * walking through m_next.
 */
#include "PlinthUtility.h"

namespace Plinth
{

namespace
{

PUtility*& Head()
{
    // A function-local static, so PUtility objects built during static initialisation in any file
    // find it ready.
    static PUtility* head = nullptr;
    return head;
}

}  // namespace

PUtility::PUtility(const char* name, int32_t priority) : m_name(name), m_priority(priority)
{
    registerUtility(this);
}

PUtility::~PUtility()
{
    unregisterUtility(this);
}

void PUtility::registerUtility(PUtility* utility)
{
    PUtility** link = &Head();
    // Strict less-than puts a newcomer after equal priorities, so ties keep registration order.
    while (*link != nullptr && (*link)->m_priority < utility->m_priority)
    {
        link = &(*link)->m_next;
    }
    utility->m_next = *link;
    *link = utility;
}

void PUtility::unregisterUtility(PUtility* utility)
{
    for (PUtility** link = &Head(); *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == utility)
        {
            *link = utility->m_next;
            utility->m_next = nullptr;
            return;
        }
    }
}

PUtility* PUtility::GetFirst()
{
    return Head();
}

}  // namespace Plinth
