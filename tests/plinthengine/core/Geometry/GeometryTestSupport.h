// Test support for the geometry module: the module started for the length of a
// test, and the names of a class's reflected members in declaration order.
#pragma once

#include <string>
#include <vector>

#include "Geometry/PlinthUtilityGeometry.h"
#include "ObjectModel/PlinthClassDescriptor.h"

namespace PlinthTest
{

// Initialises a geometry module object of its own and terminates it again.
class GeometryModuleScope
{
public:
    GeometryModuleScope();
    ~GeometryModuleScope();
    GeometryModuleScope(const GeometryModuleScope&) = delete;
    GeometryModuleScope& operator=(const GeometryModuleScope&) = delete;

private:
    Plinth::PGeometry::PUtilityGeometry m_module;
};

// The class's own data members, in declaration order.
std::vector<std::string> MemberNames(const Plinth::PClassDescriptor* descriptor);

}  // namespace PlinthTest
