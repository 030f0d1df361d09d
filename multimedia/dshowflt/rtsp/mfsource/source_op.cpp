/*
 * Builds the operation objects that the source runs one at a time, and gives them their data. Both
 * factories hand the caller the only reference, or set the output to null and return
 * E_OUTOFMEMORY.
 */
#include "rtsp/mfsource/source_op.h"

const char* GetOpName(SourceOpType op)
{
    switch (op) {
    case OP_START:
        return "OP_START";
    case OP_PAUSE:
        return "OP_PAUSE";
    case OP_STOP:
        return "OP_STOP";
    case OP_END_OF_STREAM:
        return "OP_END_OF_STREAM";
    }
    return "OP_UNKNOWN";
}

HRESULT SourceOp::CreateOp(SourceOpType op, SourceOp** out)
{
    RETURN_HR_IF(E_POINTER, !out);
    *out = MakeComObject<SourceOp>(op).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP SourceOp::QueryInterface(REFIID riid, void** object)
{
    return QuerySoleInterface<IUnknown>(this, riid, object);
}

HRESULT SourceOp::SetData(const PROPVARIANT& value)
{
    // PropVariantCopy overwrites its target without freeing it, so the old value has to be cleared
    // first.
    PropVariantClear(&m_data);
    return PropVariantCopy(&m_data, &value);
}

HRESULT StartOp::CreateOp(IMFPresentationDescriptor* descriptor, SourceOp** out)
{
    RETURN_HR_IF(E_POINTER, !out);
    *out = MakeComObject<StartOp>(descriptor).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT StartOp::GetPresentationDescriptor(IMFPresentationDescriptor** out) const
{
    RETURN_HR_IF(E_POINTER, !out);
    // A start created without a descriptor fails here, when it is carried out, and not at its
    // creation.
    RETURN_HR_IF(MF_E_INVALIDREQUEST, !m_pPD);
    m_pPD.CopyTo(out);
    return S_OK;
}
