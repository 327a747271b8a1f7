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

// A file with the standard header classes and the layouts of the classes, of
// their ancestors and of every class their members name, parents before
// their subclasses.
ClusterFile NewFileOfRuntimeClasses(const std::vector<Plinth::PClassDescriptor*>& classes);

}  // namespace PlinthAssetFile
