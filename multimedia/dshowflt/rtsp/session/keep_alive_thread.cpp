#include "rtsp/session/keep_alive_thread.h"

#include "common/names.h"
#include "common/text_scan.h"
#include "common/trace.h"
#include "rtsp/session/rtsp_src.h"

namespace {

// A wait this short is not worth another turn: the tick count is no finer.
constexpr DWORD DUE_MARGIN_MS = 10;

}  // namespace

void CKeepAliveThread::ExitThread()
{
    CallWorker(KEEPALIVECMD_EXIT);
    Close();
}

HRESULT CKeepAliveThread::SetSession(const char* session, DWORD intervalMs)
{
    if (!session)
        return S_FALSE;
    const std::string_view line = TextBefore(session, "\r");
    Trace("\nCKeepAliveThread::SetSession(%.*s, %s)", static_cast<int>(line.size()), line.data(),
          FormatMilliseconds(intervalMs));

    CCritSecHolder lock(&m_Lock);
    RETURN_IF_FAILED(m_Session.AssignString(session));
    m_dwInterval = intervalMs;
    RestartInterval();
    return S_OK;
}

HRESULT CKeepAliveThread::ClearSession()
{
    Trace("\nCKeepAliveThread::ClearSession");
    CCritSecHolder lock(&m_Lock);
    m_Session.Clear();
    m_dwInterval = INFINITE;
    return S_OK;
}

void CKeepAliveThread::GetWaitTime(DWORD* pMs)
{
    CCritSecHolder lock(&m_Lock);
    *pMs = MsLeft(m_dwLastSend, m_dwInterval);
}

DWORD CKeepAliveThread::ThreadProc()
{
    for (;;) {
        switch (GetRequest()) {
        case KEEPALIVECMD_START:
            Reply(m_pOwner ? S_OK : E_POINTER);
            if (m_pOwner)
                KeepAliveLoop();
            break;
        case KEEPALIVECMD_STOP:
            Reply(S_OK);
            break;
        case KEEPALIVECMD_EXIT:
            Reply(S_OK);
            return 0;
        default:
            Reply(E_NOTIMPL);
        }
    }
}

// Looks for a request on every turn: against a server that has stopped answering, the next send is always due.
void CKeepAliveThread::KeepAliveLoop()
{
    RestartInterval();
    for (;;) {
        DWORD waitMs = 0;
        GetWaitTime(&waitMs);
        Trace("\nCKeepAliveThread::KeepAliveLoop: GetWaitTime returned %s", FormatMilliseconds(waitMs));

        const bool bDue = waitMs <= DUE_MARGIN_MS;
        if (CheckRequest(nullptr, bDue ? 0 : waitMs))
            return;
        if (bDue)
            SendIfSessionIsCurrent();
    }
}

void CKeepAliveThread::RestartInterval()
{
    CCritSecHolder lock(&m_Lock);
    m_dwLastSend = GetTickCount();
}

void CKeepAliveThread::SendIfSessionIsCurrent()
{
    CCritSecHolder commandLock(&m_pOwner->m_CommandLock);
    {
        CCritSecHolder lock(&m_Lock);
        if (m_Session.IsEmpty() || m_Session.View() != m_pOwner->m_Session.View()) {
            ClearSession();
            return;
        }
        RestartInterval();
    }
    m_pOwner->SendKeepAliveCommand();
}
