// The two passes that finish a set of loaded clusters, run over every
// cluster of the set once all its files are loaded, so that files may refer
// to each other in any order: first every cluster's asset imports are
// resolved, then every cluster's post-load class hooks run. Each pass runs
// once per loaded cluster and never for one built in code (the cluster's
// flags say which have run).
#pragma once

#include "PlinthResult.h"

namespace Plinth
{

class PCluster;

// Resolves every asset import of the cluster (PAssetReferenceImport::resolve);
// the first error is returned and the pass may run again.
PResult ResolveClusterAssetReferences(PCluster& cluster);

// Replaces the cluster's dynamic classes that it imports from another file by
// the registered ones, then runs FixInstancesAfterLoading for every list whose
// class the loader did not already fix (asset references and imports, dynamic
// classes and their members); the first error is returned.
PResult FixClusterInstancesAfterLoading(PCluster& cluster);

}  // namespace Plinth
