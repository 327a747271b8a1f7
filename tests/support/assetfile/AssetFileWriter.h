// The asset-file writer, as the loader tests name it.
#pragma once

#include "content/assetfile/AssetFileWriter.h"

namespace PlinthTest
{
namespace AssetFile = ::PlinthAssetFile;
}
