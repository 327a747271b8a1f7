// PWorldMatrix: a local-to-world transform that cameras, entities, scene nodes,
// mesh instances and triggers share by pointer; whoever holds the pointer does
// not own the matrix. A reflected class ("PWorldMatrix") whose descriptor and
// script methods live in the library plinth_math_classes.
#pragma once

#include "Math/PlinthMatrix4.h"
#include "Math/PlinthMatrix4x3.h"
#include "ObjectModel/PlinthBase.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{

class PWorldMatrix : public PBase
{
public:
    PMatrix4x3& getMatrix() { return m_matrix; }
    const PMatrix4x3& getMatrix() const { return m_matrix; }
    void setMatrix(const PMatrix4& matrix) { m_matrix = PMatrix4x3(matrix); }
    void setMatrix4x3(const PMatrix4x3& matrix) { m_matrix = matrix; }

    // Turns this matrix about its own position to look at other's position,
    // with its current second axis as the up hint (see LookAtWorldMatrix).
    void lookAtWorldMatrix(const PWorldMatrix& other);

    // "PWorldMatrix", parent PBase, concrete: the member m_matrix and the
    // script methods getMatrix, setMatrix, setMatrix4x3 and lookAtWorldMatrix.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PMatrix4x3 m_matrix;  // identity on construction
};

// The world matrix at eye that maps the local -Z axis onto the direction from
// eye to target, its second axis as near to upHint as that allows. A target at
// the eye, or an up hint along the view, gives non-finite values.
Vectormath::Scalar::Aos::Matrix4 LookAtWorldMatrix(const Vectormath::Scalar::Aos::Point3& eye,
                                                   const Vectormath::Scalar::Aos::Point3& target,
                                                   const Vectormath::Scalar::Aos::Vector3& upHint);

}  // namespace Plinth
