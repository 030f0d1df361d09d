// The operations that change a media source's state.
#pragma once

#include "platform/mf.h"
#include "platform/ref_counted.h"

enum SourceOpType : int {
    OP_START,
    OP_PAUSE,
    OP_STOP,
    OP_END_OF_STREAM,
};

const char* GetOpName(SourceOpType op);

class SourceOp : public RefCounted<IUnknown> {
public:
    // Not for OP_START: RunOperation casts such an operation to StartOp, which only
    // StartOp::CreateOp makes.
    static HRESULT CreateOp(SourceOpType op, SourceOp** out);

    explicit SourceOp(SourceOpType op) : m_op(op) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

    SourceOpType Op() const { return m_op; }
    // The reference holds only as long as the operation lives, and SetData changes what it shows.
    const PROPVARIANT& Data() const { return m_data; }
    HRESULT SetData(const PROPVARIANT& value);

protected:
    ~SourceOp() override { PropVariantClear(&m_data); }

private:
    const SourceOpType m_op;
    // Zeroed means VT_EMPTY, which the destructor and SetData can clear even if no data was ever
    // set. PrepareStart takes any type but VT_I8 as a start without a position.
    PROPVARIANT m_data{};
};

// Every OP_START is one of these. Its data is the start position.
class StartOp final : public SourceOp {
public:
    static HRESULT CreateOp(IMFPresentationDescriptor* descriptor, SourceOp** out);

    explicit StartOp(IMFPresentationDescriptor* descriptor) : SourceOp(OP_START), m_pPD(descriptor) {}

    HRESULT GetPresentationDescriptor(IMFPresentationDescriptor** out) const;

private:
    const ComPtr<IMFPresentationDescriptor> m_pPD;
};
