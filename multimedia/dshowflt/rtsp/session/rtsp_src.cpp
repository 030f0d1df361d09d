// The engine's lifetime, its COM identity and its filter state.
#include "rtsp/session/rtsp_src.h"

#include "common/trace.h"
#include "rtsp/rtp/requests.h"

namespace {

unsigned TraceId(const CNRtspSrc* engine)
{
    return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(engine));
}

}  // namespace

CNRtspSrc::CNRtspSrc(HRESULT* phr)
    : CRTSPCommand(phr), CAMThread(phr), m_evConnectionLost(TRUE, phr), m_KeepAliveThread(this, phr), m_evFed(TRUE, phr)
{
    Trace(
        "\n\n----------------------------------------\n"
        "                           CNRtspSrc::CNRtspSrc(0x%08X), Built on 09/30/2011",
        TraceId(this));
    m_evFed.Set();
    if (SUCCEEDED(*phr) && !Create())
        *phr = E_OUTOFMEMORY;
}

CNRtspSrc::~CNRtspSrc()
{
    Trace("\nCNRtspSrc::~CNRtspSrc(0x%08X)\n", TraceId(this));
    SetStarvation(FALSE);
    Disconnect();
    CRTSPCommand::Close(TRUE);
    CallWorker(RECVCMD_EXIT);
    CAMThread::Close();
    ReleasePins();
}

HRESULT CNRtspSrc::QueryInterface(REFIID riid, void** ppv)
{
    RETURN_HR_IF(E_POINTER, !ppv);
    if (riid == IID_IFileSourceFilter || riid == IID_IUnknown)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CSeeking::QueryInterface(riid, ppv);
}

ULONG CNRtspSrc::AddRef()
{
    return ++m_cRef;
}

ULONG CNRtspSrc::Release()
{
    const ULONG count = --m_cRef;
    if (count == 0)
        delete this;
    return count;
}

HRESULT CNRtspSrc::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    RETURN_HR_IF(E_POINTER, !ppszFileName);
    *ppszFileName = nullptr;

    CCritSecHolder lock(&m_FilterLock);
    UniqueTaskMem<wchar_t> name;
    if (m_pszFileName) {
        name = DuplicateInTaskMem(m_pszFileName.get());
        RETURN_HR_IF(E_OUTOFMEMORY, !name);
    }
    if (pmt)
        RETURN_IF_FAILED(CopyMediaType(pmt, &m_mt));
    *ppszFileName = name.release();
    return S_OK;
}

void CNRtspSrc::SetStarvation(BOOL bStarving)
{
    CCritSecHolder lock(&m_StarvationLock);
    if (m_bStarvation == bStarving)
        return;
    Trace("\nCNRtspSrc::SetStarvation(%s)", bStarving ? "TRUE" : "FALSE");
    m_bStarvation = bStarving;
    if (bStarving)
        m_evFed.Reset();
    else
        m_evFed.Set();
}

HRESULT CNRtspSrc::GetState(DWORD timeoutMs, FILTER_STATE* pState)
{
    RETURN_HR_IF(E_POINTER, !pState);
    *pState = m_State;
    if (!m_evFed.Wait(timeoutMs))
        return VFW_S_STATE_INTERMEDIATE;
    return *pState == State_Paused ? m_hrPaused.load() : S_OK;
}

HRESULT CNRtspSrc::GetClockTime(REFERENCE_TIME* pTime)
{
    RETURN_HR_IF(E_POINTER, !pTime);
    Trace("\nCNRtspSrc::GetClockTime: m_pClock is NULL");
    *pTime = 0;
    return S_OK;
}
