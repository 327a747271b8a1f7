// The descriptor family of the scene's classes whose loaded objects need a
// post-load pass: a family of the object model (concrete, or without default
// constructor) whose FixInstancesAfterLoading is T::FixInstancesAfterLoading.
#pragma once

#include "ObjectModel/PlinthClassDescriptor.h"

namespace Plinth
{

template <class T, template <class> class Family>
class PClassDescriptorFixedAfterLoading : public Family<T>
{
public:
    using Family<T>::Family;

    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override
    {
        return T::FixInstancesAfterLoading(instanceList);
    }
};

template <class T>
using PClassDescriptorConcreteFixedAfterLoading =
    PClassDescriptorFixedAfterLoading<T, PClassDescriptorConcrete>;

}  // namespace Plinth
