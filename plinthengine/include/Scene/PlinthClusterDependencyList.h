// PClusterDependencyList: the names of the asset files that an asset file
// depends on, as the file stores them.
#pragma once

#include "ObjectModel/PlinthBase.h"
#include "PlinthSharray.h"
#include "PlinthString.h"

namespace Plinth
{

class PClassDescriptor;

class PClusterDependencyList : public PBase
{
public:
    // An empty list.
    PClusterDependencyList() = default;
    PClusterDependencyList(const PClusterDependencyList&) = delete;
    // A copy of every name (a script value assignment).
    PClusterDependencyList& operator=(const PClusterDependencyList&) = default;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PSharray<PString> m_dependencyList;
};

}  // namespace Plinth
