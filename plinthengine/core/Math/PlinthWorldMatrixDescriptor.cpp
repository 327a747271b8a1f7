// The reflection of PWorldMatrix. It stands on the script binding, which
// itself uses the maths, so it is a library of its own.
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth
{

PClassDescriptor* PWorldMatrix::GetClassDescriptor()
{
    return PRegisterClass<PWorldMatrix, PClassDescriptorConcrete, PBase>("PWorldMatrix");
}

void PWorldMatrix::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PWorldMatrix, PMatrix4x3, m_matrix);

    static PClassCallableMember s_getMatrix(descriptor, "getMatrix", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setMatrix(descriptor, "setMatrix", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setMatrix4x3(descriptor, "setMatrix4x3", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_lookAtWorldMatrix(descriptor, "lookAtWorldMatrix", 0,
                                                    PMEMBER_LIST_METHODS);
    // A script receives the matrix as a "Matrix", unpacked.
    static PMethodCallerConcrete s_getMatrixCaller(
        static_cast<PMatrix4x3& (PWorldMatrix::*)()>(&PWorldMatrix::getMatrix));
    static PMethodCallerConcrete s_setMatrixCaller(&PWorldMatrix::setMatrix);
    static PMethodCallerConcrete s_setMatrix4x3Caller(&PWorldMatrix::setMatrix4x3);
    static PMethodCallerConcrete s_lookAtWorldMatrixCaller(&PWorldMatrix::lookAtWorldMatrix);
    s_getMatrix.m_caller = &s_getMatrixCaller;
    s_setMatrix.m_caller = &s_setMatrixCaller;
    s_setMatrix4x3.m_caller = &s_setMatrix4x3Caller;
    s_lookAtWorldMatrix.m_caller = &s_lookAtWorldMatrixCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth
