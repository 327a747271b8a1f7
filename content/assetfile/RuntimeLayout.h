// File layouts of the running program's own classes, so that a written file
// loads on the direct path.
#pragma once

#include <vector>

#include "content/assetfile/AssetFileWriter.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace PlinthAssetFile
{

// The layout of a runtime class as the program lays it out: its members at
// their offsets with their sizes and flags.
ClassLayout LayoutOf(const Plinth::PClassDescriptor& descriptor);

// The same class as a writer with pointers of another width lays it out: its
// parent's part first, then its members in the program's order, each at the
// next offset aligned for it, pointers and engine arrays' element pointers
// of the given width, class values laid out likewise. Bytes the program's
// class holds outside its members (a virtual table) are left out, as the
// reader converts such files member by member.
ClassLayout LayoutOfWidth(const Plinth::PClassDescriptor& descriptor, uint32_t pointerWidth);

// A file with the standard header classes and the layouts of the classes, of
// their ancestors and of every class their members name, parents before
// their subclasses; laid out as this program lays them out, or for a writer
// of another pointer width.
ClusterFile NewFileOfRuntimeClasses(const std::vector<Plinth::PClassDescriptor*>& classes,
                                    uint32_t pointerWidth = sizeof(void*));

}  // namespace PlinthAssetFile
