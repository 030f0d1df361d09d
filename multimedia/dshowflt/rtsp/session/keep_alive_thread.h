#pragma once

#include "common/text_buffer.h"
#include "common/thread.h"

class CNRtspSrc;

enum : DWORD {
    KEEPALIVECMD_START = 0,  // answered before the loop runs; the next request ends it
    KEEPALIVECMD_STOP = 1,
    KEEPALIVECMD_EXIT = 2,
};

// Has the engine send a request in every interval while a session plays, so that the server does not drop it.
class CKeepAliveThread : public CAMThread {
public:
    CKeepAliveThread(CNRtspSrc* pOwner, HRESULT* phr) : CAMThread(phr), m_pOwner(pOwner) {}
    ~CKeepAliveThread() override { ExitThread(); }

    // Ends the thread, if there is one, and waits for it.
    void ExitThread();

    // session is the whole "Session: " line. It counts from the next KEEPALIVECMD_START on.
    HRESULT SetSession(const char* session, DWORD intervalMs);
    HRESULT ClearSession();
    // Until the next request is due; INFINITE without a session.
    void GetWaitTime(DWORD* pMs);

private:
    DWORD ThreadProc() override;
    void KeepAliveLoop();
    void RestartInterval();
    void SendIfSessionIsCurrent();

    CNRtspSrc* const m_pOwner;
    CCritSec m_Lock;  // taken after the engine's command lock
    CTextBuffer m_Session GUARDED_BY(m_Lock);
    DWORD m_dwInterval GUARDED_BY(m_Lock) = INFINITE;
    DWORD m_dwLastSend GUARDED_BY(m_Lock) = 0;
};
