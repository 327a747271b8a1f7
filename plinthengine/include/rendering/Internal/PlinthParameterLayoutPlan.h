// Laying out loaded parameter definitions anew for this program, as the
// reader's relayout of parameter buffers and effect variants does.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "PlinthError.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth::PRendering::PInternal
{

// Copies of definitions without their names, in plan, laid out from start
// by LayoutShaderParameters; total is where the last value ends. The
// definitions themselves are left as they are.
PResult PlanParameterLayout(const PArray<PShaderParameterDefinition>& definitions, uint32_t start,
                            PArray<PShaderParameterDefinition>& plan, uint32_t& total);

}  // namespace Plinth::PRendering::PInternal
