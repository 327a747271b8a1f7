// The serialization module's start-up object: it declares the asset file's
// header classes, without which a file whose header layout changed cannot be
// read, and marks serialization as registered; loading refuses to start
// while the mark is clear.
#pragma once

#include "PlinthUtility.h"

namespace Plinth::PSerialization
{

class PUtilitySerialization : public PUtility
{
public:
    // "Serialization", priority 255.
    PUtilitySerialization();

    // Declares PClusterHeaderBase, PClusterHeaderGL, PClusterHeader and
    // PInstanceListHeader, then sets the mark; 0.
    PResult initialize() override;
    // Clears the member converters and the mark; 0.
    PResult terminate() override;

    static bool IsRegistered();
};

// Builds the module object, a function-local static that joins the module
// list once and leaves it at exit; later calls return the same object.
PUtilitySerialization& RegisterSerializationModule();

}  // namespace Plinth::PSerialization
