// The scripted server's sessions, and what it answers when no test interferes.
#include "tests/support/scripted_server.h"

namespace {

constexpr char PUBLIC_METHODS[] = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER, TEARDOWN\r\n";

std::string BaseUrl(const Request& request)
{
    // Track URLs are made by appending to this, so "/live" becomes "/live/" and Cue can write
    // "/live/trackID=0".
    return request.url.ends_with('/') ? request.url : request.url + '/';
}

// 0 when the request names no session.
int SessionId(const Request& request)
{
    // The line break in the pattern ties the match to the start of a header line.
    return static_cast<int>(NumberAfter(request.text, "\r\nSession: ").value_or(0));
}

}  // namespace

std::string ScriptedServer::Serve(const Request& request, const ConnectionPtr& pConnection, SessionPtr* ppToPlay)
{
    if (request.method == "GET")
        return ServeGet(request, pConnection);
    if (request.method == "POST")
        return "";
    if (request.method == "DESCRIBE") {
        return FormatAnswer(request, 200, "Content-Base: " + BaseUrl(request) + "\r\nContent-Type: application/sdp\r\n",
                            m_presentation.Sdp());
    }
    if (request.method == "SETUP")
        return ServeSetup(request, pConnection);
    if (request.method == "OPTIONS" && SessionId(request) == 0)
        return FormatAnswer(request, 200, PUBLIC_METHODS);
    // An OPTIONS that names a session comes here too, and so keeps it alive. An unknown method
    // gets 501 only within a live session; otherwise 454 comes first.
    return ServeInSession(request, ppToPlay);
}

std::string ScriptedServer::ServeGet(const Request& request, const ConnectionPtr& pConnection)
{
    std::lock_guard lock(m_lock);
    // The cookie goes to the entry that holds this very connection. The answer is 200 even when no
    // entry matches.
    for (Client& client : m_clients) {
        if (client.pConnection == pConnection)
            client.tunnelCookie = request.Header("x-sessioncookie");
    }
    return FormatAnswer(request, 200, "Content-Type: application/x-rtsp-tunnelled\r\n");
}

std::string ScriptedServer::ServeSetup(const Request& request, const ConnectionPtr& pConnection)
{
    const int track = static_cast<int>(NumberAfter(request.url, "trackID=").value_or(-1));
    // A URL without a track number gives -1 and is refused here, before Setup would use it as an
    // index.
    if (track < 0 || track >= std::ssize(m_presentation.tracks))
        return FormatAnswer(request, 404);

    int id = SessionId(request);
    // The block ends before FindSession, which takes m_lock itself. The observers hold a plain
    // pointer to this server, so it must outlive the threads of its sessions.
    if (id == 0) {
        ServerSession::Observers observers = {std::bind_front(&ScriptedServer::ApplyPacketHook, this),
                                              std::bind_front(&ScriptedServer::RecordRtcp, this)};
        std::lock_guard lock(m_lock);
        id = m_nextSessionId++;
        m_sessions[id] = std::make_shared<ServerSession>(m_presentation, pConnection, std::move(observers));
    }
    // A SETUP that names a session adds its track to that one. An id that is unknown or has
    // expired gives 454.
    const SessionPtr pSession = FindSession(id);
    if (!pSession || !pSession->Refresh())
        return FormatAnswer(request, 454);
    const std::optional<std::string> transport = pSession->Setup(track, request.Header("Transport"));
    if (!transport)
        return FormatAnswer(request, 461);

    std::string headers = "Session: " + std::to_string(id);
    if (m_presentation.sessionTimeout > 0)
        headers += ";timeout=" + std::to_string(m_presentation.sessionTimeout);
    return FormatAnswer(request, 200, headers + "\r\nTransport: " + *transport + "\r\n");
}

std::string ScriptedServer::ServeInSession(const Request& request, SessionPtr* ppToPlay)
{
    const int id = SessionId(request);
    const SessionPtr pSession = FindSession(id);
    if (!pSession || !pSession->Refresh())
        return FormatAnswer(request, 454);

    std::string headers = "Session: " + std::to_string(id) + "\r\n";
    if (request.method == "PLAY") {
        // This only moves the session. Starting it is left to the caller by way of ppToPlay, so
        // that the answer, with its sequence numbers, can go out ahead of the first packet.
        headers += pSession->Cue(NumberAfter(request.Header("Range"), "npt="), BaseUrl(request));
        *ppToPlay = pSession;
    } else if (request.method == "PAUSE") {
        pSession->Pause();
    } else if (request.method == "TEARDOWN") {
        // pSession still holds the session after it has left the map.
        EndSessions([&](int other, const ServerSession&) { return other == id; });
    } else if (request.method != "OPTIONS" && request.method != "GET_PARAMETER") {
        return FormatAnswer(request, 501);
    }
    return FormatAnswer(request, 200, headers);
}

ScriptedServer::SessionPtr ScriptedServer::FindSession(int id) const
{
    std::lock_guard lock(m_lock);
    // The caller gets a share of the ownership, so a session in use survives its removal by
    // another thread.
    return m_sessions.contains(id) ? m_sessions.at(id) : nullptr;
}

ScriptedServer::SessionPtr ScriptedServer::NewestSession() const
{
    std::lock_guard lock(m_lock);
    // Ids are given in rising order, so the last entry of the ordered map is the newest session.
    return m_sessions.empty() ? nullptr : m_sessions.rbegin()->second;
}

void ScriptedServer::EndSessions(const std::function<bool(int id, const ServerSession&)>& matches)
{
    // Sessions leave the map under the lock but are paused after it. Pause joins the sender
    // thread, and would wait for ever if that thread's hook were waiting for m_lock. The predicate
    // runs under the lock and must not take it again.
    std::vector<SessionPtr> ended;
    std::unique_lock lock(m_lock);
    std::erase_if(m_sessions, [&](const auto& entry) {
        if (!matches(entry.first, *entry.second))
            return false;
        ended.push_back(entry.second);
        return true;
    });
    lock.unlock();

    // A packet hook may hold a session for a moment, and its own sender must not be the one to destroy it.
    for (const SessionPtr& pSession : ended)
        pSession->Pause();
}

void ScriptedServer::ForgetSessions()
{
    EndSessions([](int, const ServerSession&) { return true; });
}

void ScriptedServer::SendPayload(int track, const Bytes& payload, DWORD ticks, bool bMarker)
{
    // Without a session there is nobody to send to, and the call does nothing.
    if (const SessionPtr pSession = NewestSession())
        pSession->SendPayload(track, payload, ticks, bMarker);
}

void ScriptedServer::SendRtp(int track, const Bytes& packet)
{
    if (const SessionPtr pSession = NewestSession())
        pSession->Send(track, Channel::Rtp, packet);
}

void ScriptedServer::SendRtcp(int track, const Bytes& packet)
{
    if (const SessionPtr pSession = NewestSession())
        pSession->Send(track, Channel::Rtcp, packet);
}

void ScriptedServer::SendBye(int track)
{
    // An unknown track throws here, whether or not there is a session.
    SendRtcp(track, ByePacket(m_presentation.tracks.at(track).ssrc));
}
