/*
 * Starts the geometry module when a scope is built and terminates it when the scope is destroyed,
 * and collects the names along a class descriptor's data member list, in list order.
 */
#include "GeometryTestSupport.h"

#include "ObjectModel/PlinthClassDataMember.h"

namespace PlinthTest
{

GeometryModuleScope::GeometryModuleScope()
{
    m_module.initialize();
}

GeometryModuleScope::~GeometryModuleScope()
{
    m_module.terminate();
}

std::vector<std::string> MemberNames(const Plinth::PClassDescriptor* descriptor)
{
    std::vector<std::string> names;
    for (auto* e = descriptor->m_dataMembers.first(); e != descriptor->m_dataMembers.end();
         e = e->next())
    {
        names.emplace_back(e->get()->m_name);
    }
    return names;
}

}  // namespace PlinthTest
