// PWorldMatrixFlyController: the free-flying camera controller. It moves along
// the view direction (the negative third axis), strafes along the first two
// axes, turns by yaw and pitch without roll, and places the camera.
#pragma once

#include "Camera/PlinthCamera.h"
#include "Camera/PlinthWorldMatrixController.h"
#include "PlinthResult.h"

namespace Plinth
{

class PWorldMatrixFlyController : public PWorldMatrixController
{
public:
    PWorldMatrixFlyController() = default;
    // Unbinds: the camera gets back the world matrix it had before binding.
    ~PWorldMatrixFlyController() override;

    // Makes the camera use this controller's world matrix, which takes over
    // the camera's placement. 0; PE_SET_ONCE when bound to another camera (nothing
    // changes); PE_NULL_POINTER for a null camera. Binding the bound camera again changes
    // nothing.
    PResult bind(PCamera* camera);
    // Gives the bound camera back the world matrix it had before binding,
    // unless something else has been given to it since, and forgets the
    // binding. Nothing when unbound. The camera must still exist.
    void unbind();

    // Replaces the translation.
    void setPosition(const Vector3& position);

    // Packs the matrix into the world matrix.
    void setMatrix(const Matrix4& matrix) override;
    // Moves along the negative third axis as stored (not normalised).
    void moveForward(float distance) override;
    // Moves by the first axis x dx plus the second axis x dy.
    void strafe(float dx, float dy) override;
    // Turns by yaw about the world y axis and pitch about the first axis, in
    // radians; rebuilds the frame without roll. Pitch is not limited: turning
    // past straight up or down flips the frame. An angle that is not finite
    // turns nothing.
    void rotate(float yaw, float pitch) override;
};

}  // namespace Plinth
