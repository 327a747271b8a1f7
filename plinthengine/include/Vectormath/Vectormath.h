// The vector-maths value types of the engine's geometry, in namespace
// Vectormath::Scalar::Aos: single precision, column vectors, column-major
// matrices, plain layouts of floats that asset files and scripts copy as they
// are.
#pragma once

#include "Vectormath/Matrix.h"
#include "Vectormath/Vector.h"
