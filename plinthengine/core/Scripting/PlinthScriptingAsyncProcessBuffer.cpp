#include "Scripting/PlinthScriptingAsyncProcessBuffer.h"

#include "OS/PlinthThread.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthTypedObjectResult.h"

namespace Plinth::PScripting
{

namespace
{

constexpr const char* kUnit = "Scripting\\PlinthScriptingAsyncProcessBuffer";

}  // namespace

PResult PAsyncProcessHeader::run()
{
    const PResult result = m_process != nullptr ? m_process(this) : PE_NO_ERROR;
    m_state.store(kDone, std::memory_order_release);
    return result;
}

PTypedObject PAsyncProcessHeader::getAsyncResult()
{
    if (m_state.load(std::memory_order_acquire) < kRunning)
    {
        run();
    }
    while (m_state.load(std::memory_order_acquire) != kDone)
    {
        PThread::Sleep(1);
    }
    return m_result;
}

PClassDescriptor* PAsyncProcessHeader::GetClassDescriptor()
{
    return PRegisterClass<PAsyncProcessHeader, PClassDescriptorConcrete, PBase>(
        "PAsyncProcessHeader");
}

void PAsyncProcessHeader::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PMethodCallerConcrete s_getAsyncResultCaller(&PAsyncProcessHeader::getAsyncResult);
    static PClassCallableMember s_getAsyncResult(descriptor, "getAsyncResult", 0,
                                                 PMEMBER_LIST_METHODS);
    s_getAsyncResult.m_caller = &s_getAsyncResultCaller;
    descriptor->addToNamespace();
}

PAsyncProcessBatch::~PAsyncProcessBatch()
{
    if (m_owner != nullptr)
    {
        m_owner->remove(this);
    }
}

void PAsyncProcessBatch::addHeader(PAsyncProcessHeader* header)
{
    header->m_next = nullptr;
    *m_lastNext = header;
    m_lastNext = &header->m_next;
}

PAsyncProcessBuffer::PAsyncProcessBuffer()
{
    m_lock.initialize();
}

PAsyncProcessBuffer::~PAsyncProcessBuffer()
{
    while (m_batches != nullptr)
    {
        remove(m_batches);
    }
    if (m_owner != nullptr)
    {
        m_owner->remove(this);
    }
    m_lock.terminate();
}

PResult PAsyncProcessBuffer::process()
{
    for (PAsyncProcessHeader* header = m_firstHeader; header != nullptr; header = header->m_next)
    {
        if (header->m_state.load(std::memory_order_acquire) < PAsyncProcessHeader::kRunning)
        {
            const PResult result = header->run();
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
    }
    return PE_NO_ERROR;
}

PResult PAsyncProcessBuffer::add(PAsyncProcessBatch* batch)
{
    if (batch == nullptr || batch == this || batch->m_owner != nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::PAsyncProcessBuffer::add",
                            "Batch is already added to a buffer");
        return PE_ALREADY_EXISTS;
    }
    PScopedLock lock(&m_lock);
    batch->m_nextBatch = m_batches;
    batch->m_owner = this;
    m_batches = batch;
    return PE_NO_ERROR;
}

PResult PAsyncProcessBuffer::remove(PAsyncProcessBatch* batch)
{
    if (batch == nullptr || batch->m_owner != this)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::PAsyncProcessBuffer::remove",
                            "Batch is not added to this buffer");
        return PE_NOT_FOUND;
    }
    PScopedLock lock(&m_lock);
    for (PAsyncProcessBatch** link = &m_batches; *link != nullptr; link = &(*link)->m_nextBatch)
    {
        if (*link == batch)
        {
            *link = batch->m_nextBatch;
            break;
        }
    }
    batch->m_nextBatch = nullptr;
    batch->m_owner = nullptr;
    return PE_NO_ERROR;
}

}  // namespace Plinth::PScripting
