// File layouts of the running program's classes, as the loader tests name them.
#pragma once

#include "content/assetfile/RuntimeLayout.h"
#include "support/assetfile/AssetFileWriter.h"
