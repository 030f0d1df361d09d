// An RTSP server inside the test process. Left alone it is a sound one; a test bends it where it needs to.
//
//     ScriptedServer server({.tracks = {H264Track(), G711Track()}, .duration = 60});
//     server.Intercept("SETUP", [](Exchange& exchange) {
//         if (exchange.request.ordinal == 1)
//             exchange.Refuse(454);
//     });
//     Player player;
//     ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
#pragma once

#include "tests/support/rtp_packets.h"
#include "tests/support/rtsp_text.h"
#include "tests/support/server_session.h"

#include <list>

// A request on its way to an answer. One that its interceptor leaves alone is served.
class Exchange {
public:
    const Request& request;

    // Carries the request out, once, and gives the text of the answer, which may be changed.
    std::string& Serve();
    // Serves it, and replaces the first occurrence in the answer. Throws when there is none.
    void Edit(std::string_view from, std::string_view to);
    // These three answer without carrying the request out, unless Serve came first.
    void Refuse(int status, std::string_view headers = "") { m_answer = FormatAnswer(request, status, headers); }
    void AnswerWith(std::string text) { m_answer = std::move(text); }
    void Ignore() { m_answer = ""; }
    // Ends the connection, after the answer if one has been chosen. Reset ends it with a reset.
    void Cut();
    void Reset();
    // Runs on the connection's thread once the answer has gone, ahead of a cut or a reset: for what follows the answer
    // at once.
    void AfterAnswer(std::function<void()> action) { m_afterAnswer = std::move(action); }

private:
    friend class ScriptedServer;
    Exchange(const Request& received, std::function<std::string()> serve) : request(received), m_serve(std::move(serve))
    {}

    const std::function<std::string()> m_serve;
    std::optional<std::string> m_answer;
    std::function<void()> m_afterAnswer;
    bool m_bCut = false;
    bool m_bReset = false;
};

struct ReceivedRtcp {
    int track = 0;
    Bytes bytes;
};

// Every method may be called from any thread, also from an interceptor. A session ends with its connection.
class ScriptedServer {
public:
    using Interceptor = std::function<void(Exchange&)>;
    using PacketSink = std::function<void(Packet)>;
    using PacketHook = std::function<void(Packet, const PacketSink& send)>;

    explicit ScriptedServer(Presentation presentation = {});
    ~ScriptedServer();
    NON_COPYABLE(ScriptedServer);

    int Port() const { return m_port; }
    // rtsp://[login@]127.0.0.1:port/stream[?options]. Any other path is served alike.
    std::string Url(std::string_view options = "", std::string_view login = "") const;

    // Replaces the method's interceptor; null removes it, and "" stands for every method without one of its own.
    // It runs on the connection's thread with no lock held, so it may wait.
    void Intercept(const std::string& method, Interceptor interceptor);
    // Sees each packet of the paced sender, one call at a time. Only what it passes to `send` goes out: nothing for
    // a loss, twice for a duplicate, a packet that it kept for reordering. It must not call ForgetSessions.
    void SetPacketHook(PacketHook hook);

    // A request is recorded as it arrives; the method "" stands for all.
    std::vector<Request> Requests(std::string_view method = "") const;
    // The methods of all requests so far, with spaces between them.
    std::string Methods() const;
    // Waits until that many have been dealt with, and gives the last of them.
    std::optional<Request> WaitForRequest(std::string_view method, int count = 1, Duration patience = PATIENCE) const;
    std::vector<ReceivedRtcp> Rtcp() const;
    std::optional<Bytes> WaitForRtcp(int track, int count = 1, Duration patience = PATIENCE) const;
    // Waits until no connection is left, and so no thread or socket but the listener's.
    bool WaitUntilIdle(Duration patience = PATIENCE) const;
    // Empties the records, for runs that watch the process's memory. Requests count from 0 again.
    void ForgetHistory();

    // By hand, in the newest session. SendPayload writes the track's next RTP header, `ticks` after position 0.
    void SendPayload(int track, const Bytes& payload, DWORD ticks, bool bMarker = true);
    void SendRtp(int track, const Bytes& packet);
    void SendRtcp(int track, const Bytes& packet);
    void SendBye(int track);
    // Into the connection that the latest answer went to.
    void SendRaw(const Bytes& bytes);
    void CutConnections();
    void ResetConnections();
    // As a server that has restarted: streaming stops, and requests that name a session get 454.
    void ForgetSessions();

private:
    using ConnectionPtr = std::shared_ptr<ServerConnection>;
    using SessionPtr = std::shared_ptr<ServerSession>;

    struct Client {
        ConnectionPtr pConnection;
        std::string tunnelCookie = "";  // of its GET
        bool bFinished = false;
        std::jthread reader = {};
    };
    struct Record {
        Request request;
        bool bDone = false;
    };

    void AcceptClients(std::stop_token stop);
    void ReadConnection(const ConnectionPtr& pConnection);
    void ReadTunnel(const ConnectionPtr& pPost, const std::string& cookie, std::string input);
    bool TakeInterleavedFrames(const ConnectionPtr& pConnection, std::string* pInput);
    void Handle(Request request, const ConnectionPtr& pConnection);
    Interceptor RecordRequest(Request* pRequest, const ConnectionPtr& pConnection);
    void RecordRtcp(int track, Bytes packet);
    void ApplyPacketHook(std::vector<Packet>* pPackets);

    // The sound answers. A session that is to play once its answer has gone is put into *ppToPlay.
    std::string Serve(const Request& request, const ConnectionPtr& pConnection, SessionPtr* ppToPlay);
    std::string ServeGet(const Request& request, const ConnectionPtr& pConnection);
    std::string ServeSetup(const Request& request, const ConnectionPtr& pConnection);
    std::string ServeInSession(const Request& request, SessionPtr* ppToPlay);
    SessionPtr FindSession(int id) const;
    SessionPtr NewestSession() const;
    void EndSessions(const std::function<bool(int id, const ServerSession&)>& matches);

    const Presentation m_presentation;
    const LoopbackSocket m_listener = LoopbackSocket::Listen();
    const int m_port = m_listener.Port();

    std::mutex m_hookLock;
    PacketHook m_packetHook;  // guarded by m_hookLock

    mutable std::mutex m_lock;  // guards the members below; never held while a session is called
    mutable std::condition_variable m_changed;
    std::map<std::string, std::shared_ptr<Interceptor>> m_interceptors;
    std::map<std::string, std::vector<Record>, std::less<>> m_requests;  // by method
    std::vector<ReceivedRtcp> m_rtcp;
    std::map<int, SessionPtr> m_sessions;
    int m_nextSessionId = 12345678;
    std::weak_ptr<ServerConnection> m_pLatestConnection;
    std::list<Client> m_clients;

    std::jthread m_acceptor;
};
