// The scripted server's connections and records.
#include "tests/support/scripted_server.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr size_t FRAME_HEADER_BYTES = 4;

}  // namespace

// m_answer is both the result and the sign that the request is settled. Once it holds a value,
// even an empty one, m_serve is not called.
std::string& Exchange::Serve()
{
    if (!m_answer)
        m_answer = m_serve();
    return *m_answer;
}

void Exchange::Edit(std::string_view from, std::string_view to)
{
    std::string& answer = Serve();
    const size_t found = answer.find(from);
    if (found == answer.npos)
        throw std::logic_error("no \"" + std::string(from) + "\" in " + answer);
    answer.replace(found, from.size(), to);
}

void Exchange::Cut()
{
    // Keeps an answer chosen earlier. Otherwise the empty one stops Handle's own call of Serve
    // from carrying the request out.
    m_answer = m_answer.value_or("");
    m_bCut = true;
}

void Exchange::Reset()
{
    Cut();
    m_bReset = true;
}

ScriptedServer::ScriptedServer(Presentation presentation)
    : m_presentation(std::move(presentation)), m_acceptor([this](std::stop_token stop) { AcceptClients(stop); })
{}

ScriptedServer::~ScriptedServer()
{
    // The order matters. Assigning an empty thread stops and joins the acceptor, after which
    // m_clients no longer changes. Cutting the connections then lets the readers run out. They are
    // joined without m_lock, because each takes it to set bFinished.
    m_acceptor = {};
    CutConnections();
    for (Client& client : m_clients)
        client.reader.join();
    ForgetSessions();
}

std::string ScriptedServer::Url(std::string_view options, std::string_view login) const
{
    return "rtsp://" + std::string(login) + (login.empty() ? "" : "@") + "127.0.0.1:" + std::to_string(m_port) +
           "/stream" + (options.empty() ? "" : "?") + std::string(options);
}

void ScriptedServer::AcceptClients(std::stop_token stop)
{
    for (int count = 0; !stop.stop_requested();) {
        LoopbackSocket socket = m_listener.Accept();
        std::lock_guard lock(m_lock);
        // Runs after each Accept, even one that gave no socket, so finished clients go without a
        // new one having to come. Removing a client joins its reader, which cannot deadlock:
        // bFinished was set under m_lock, and the reader needs that lock no more. The notification
        // is for WaitUntilIdle.
        if (m_clients.remove_if([](const Client& client) { return client.bFinished; }) > 0)
            m_changed.notify_all();
        if (!socket)
            continue;

        // The reader keeps a reference to its client, which holds because a list does not move its
        // elements when others are added or removed.
        Client& client = m_clients.emplace_back(Client{std::make_shared<ServerConnection>(std::move(socket), count++)});
        client.reader = std::jthread([this, &client] {
            ReadConnection(client.pConnection);
            client.pConnection->Close();
            EndSessions([](int, const ServerSession& session) { return session.Connection()->IsOver(); });
            std::lock_guard finishLock(m_lock);
            // Set last, since the acceptor may destroy the client from then on.
            client.bFinished = true;
        });
    }
}

void ScriptedServer::ReadConnection(const ConnectionPtr& pConnection)
{
    std::string input;
    while (pConnection->Receive(&input)) {
        // Frames and requests share the connection, so the frames in front are removed before each
        // request. An incomplete frame or request stays in the input until more has been received.
        while (TakeInterleavedFrames(pConnection, &input)) {
            std::optional<Request> request = TakeRequest(&input);
            if (!request)
                break;
            request->connection = pConnection->Number();
            Handle(*request, pConnection);
            // From here on the connection carries Base64, including what is already in the input.
            // This thread stays in ReadTunnel until the POST's connection ends.
            if (request->method == "POST")
                return ReadTunnel(pConnection, request->Header("x-sessioncookie"), input);
        }
    }
}

// The body of the POST holds requests in Base64. They are answered on the connection whose GET had the same cookie.
void ScriptedServer::ReadTunnel(const ConnectionPtr& pPost, const std::string& cookie, std::string input)
{
    std::unique_lock lock(m_lock);
    const auto get = std::ranges::find(m_clients, cookie, &Client::tunnelCookie);
    // An empty cookie has to be turned away, as it would match any client that has made no tunnel.
    if (cookie.empty() || get == m_clients.end())
        return;
    // Copied under the lock, because the client may be removed once it is released. The shared
    // pointer keeps the connection itself alive.
    const ConnectionPtr pGet = get->pConnection;
    lock.unlock();

    std::string decoded;
    // Decodes what came along with the POST's head before it waits for more. A partial group stays
    // in the input, and a partial request in decoded.
    do {
        decoded += TakeBase64(&input);
        while (std::optional<Request> request = TakeRequest(&decoded)) {
            request->connection = pPost->Number();
            Handle(*request, pGet);
        }
    } while (pPost->Receive(&input));
}

// Records the frames at the front of the input. False while one of them is incomplete.
bool ScriptedServer::TakeInterleavedFrames(const ConnectionPtr& pConnection, std::string* pInput)
{
    while (pInput->starts_with('$')) {
        const Bytes bytes = ToBytes(*pInput);
        if (bytes.size() < FRAME_HEADER_BYTES)
            return false;
        // The length is big-endian and leaves out the four header bytes: 01 2C means 300 bytes, so
        // the frame ends at 304.
        const size_t end = FRAME_HEADER_BYTES + (bytes[2] << 8 | bytes[3]);
        if (bytes.size() < end)
            return false;
        pInput->erase(0, end);

        std::unique_lock lock(m_lock);
        SessionPtr pSession;
        for (const auto& [id, pCandidate] : m_sessions) {
            if (pCandidate->Connection() == pConnection.get())
                pSession = pCandidate;
        }
        // Released here because RecordRtcp takes m_lock itself, and a std::mutex cannot be locked
        // twice by one thread.
        lock.unlock();
        const std::optional<int> track = pSession ? pSession->TrackOfChannel(bytes[1]) : std::nullopt;
        // A frame on a channel that belongs to no track, or that comes before any session, is
        // recorded under track -1.
        RecordRtcp(track.value_or(-1), Bytes(bytes.begin() + FRAME_HEADER_BYTES, bytes.begin() + end));
    }
    return true;
}

void ScriptedServer::Handle(Request request, const ConnectionPtr& pConnection)
{
    const Interceptor interceptor = RecordRequest(&request, pConnection);
    SessionPtr pToPlay;
    // Serve fills pToPlay only if the request is really carried out, so a refused or ignored one
    // starts no streaming.
    Exchange exchange(request, [&] { return Serve(request, pConnection, &pToPlay); });
    interceptor(exchange);
    // Serves the request now if the interceptor has chosen no answer.
    pConnection->Send(ToBytes(exchange.Serve()));
    if (exchange.m_afterAnswer)
        exchange.m_afterAnswer();
    if (exchange.m_bReset)
        pConnection->Reset();
    else if (exchange.m_bCut)
        pConnection->Cut();
    else if (pToPlay)
        pToPlay->Play();

    std::lock_guard lock(m_lock);
    std::vector<Record>& records = m_requests[request.method];
    // ForgetHistory may have emptied the records while the request was being handled.
    if (request.ordinal < std::ssize(records))
        records[request.ordinal].bDone = true;
    m_changed.notify_all();
}

ScriptedServer::Interceptor ScriptedServer::RecordRequest(Request* pRequest, const ConnectionPtr& pConnection)
{
    std::lock_guard lock(m_lock);
    std::vector<Record>& records = m_requests[pRequest->method];
    pRequest->ordinal = static_cast<int>(records.size());
    records.push_back({*pRequest});
    // The answers to tunnelled requests go out on the GET's connection, so a POST must not take
    // its place as the latest.
    if (pRequest->method != "POST")
        m_pLatestConnection = pConnection;

    // Shared, so that an interceptor keeps its state from call to call and may be replaced while it runs.
    const auto pInterceptor = m_interceptors[pRequest->method] ? m_interceptors[pRequest->method] : m_interceptors[""];
    return [pInterceptor](Exchange& exchange) {
        if (pInterceptor)
            (*pInterceptor)(exchange);
    };
}

void ScriptedServer::RecordRtcp(int track, Bytes packet)
{
    std::lock_guard lock(m_lock);
    m_rtcp.push_back({track, std::move(packet)});
    m_changed.notify_all();
}

void ScriptedServer::Intercept(const std::string& method, Interceptor interceptor)
{
    std::lock_guard lock(m_lock);
    // A null entry makes RecordRequest fall back to the interceptor under "".
    m_interceptors[method] = interceptor ? std::make_shared<Interceptor>(std::move(interceptor)) : nullptr;
}

void ScriptedServer::SetPacketHook(PacketHook hook)
{
    std::lock_guard lock(m_hookLock);
    m_packetHook = std::move(hook);
}

void ScriptedServer::ApplyPacketHook(std::vector<Packet>* pPackets)
{
    std::lock_guard lock(m_hookLock);
    if (!m_packetHook)
        return;
    const PacketSink send = [&](Packet packet) { pPackets->push_back(std::move(packet)); };
    // The packets are moved out first, because send appends to the same vector and would otherwise
    // invalidate the loop. A hook that sends each packet twice turns three into six.
    for (Packet& packet : std::exchange(*pPackets, {}))
        m_packetHook(std::move(packet), send);
}

std::vector<Request> ScriptedServer::Requests(std::string_view method) const
{
    std::lock_guard lock(m_lock);
    std::vector<Request> requests;
    for (const auto& [name, records] : m_requests) {
        for (const Record& record : records) {
            if (method.empty() || name == method)
                requests.push_back(record.request);
        }
    }
    // The records are grouped by method, so the order across methods has to be restored from the
    // arrival times. A stable sort keeps equal times of one method in order.
    std::ranges::stable_sort(requests, {}, &Request::arrival);
    return requests;
}

std::string ScriptedServer::Methods() const
{
    std::string methods;
    for (const Request& request : Requests())
        methods += (methods.empty() ? "" : " ") + request.method;
    return methods;
}

std::optional<Request> ScriptedServer::WaitForRequest(std::string_view method, int count, Duration patience) const
{
    std::optional<Request> request;
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, patience, [&] {
        const auto found = m_requests.find(method);
        // The count starts at 1. A request that has arrived but whose answer is still under way
        // does not count yet.
        if (found != m_requests.end() && count <= std::ssize(found->second) && found->second[count - 1].bDone)
            request = found->second[count - 1].request;
        return request.has_value();
    });
    return request;
}

std::vector<ReceivedRtcp> ScriptedServer::Rtcp() const
{
    std::lock_guard lock(m_lock);
    return m_rtcp;
}

std::optional<Bytes> ScriptedServer::WaitForRtcp(int track, int count, Duration patience) const
{
    std::optional<Bytes> packet;
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, patience, [&] {
        int seen = 0;
        for (const ReceivedRtcp& received : m_rtcp) {
            // Only packets of this track raise seen. It equals count just once, so later packets
            // do not replace the one found.
            if (received.track == track && ++seen == count)
                packet = received.bytes;
        }
        return packet.has_value();
    });
    return packet;
}

bool ScriptedServer::WaitUntilIdle(Duration patience) const
{
    std::unique_lock lock(m_lock);
    // The list empties only when the acceptor removes finished clients, by which time their
    // threads have been joined.
    return m_changed.wait_for(lock, patience, [&] { return m_clients.empty(); });
}

void ScriptedServer::ForgetHistory()
{
    std::lock_guard lock(m_lock);
    m_requests.clear();
    m_rtcp.clear();
}

void ScriptedServer::SendRaw(const Bytes& bytes)
{
    std::unique_lock lock(m_lock);
    // Gives null once the connection is gone, and then nothing is sent. The sending itself happens
    // outside the lock, so it does not hold up other threads.
    const ConnectionPtr pConnection = m_pLatestConnection.lock();
    lock.unlock();
    if (pConnection)
        pConnection->Send(bytes);
}

void ScriptedServer::CutConnections()
{
    std::lock_guard lock(m_lock);
    // The clients stay in the list. Their readers notice the end, and the acceptor removes them.
    for (const Client& client : m_clients)
        client.pConnection->Cut();
}

void ScriptedServer::ResetConnections()
{
    std::lock_guard lock(m_lock);
    for (const Client& client : m_clients)
        client.pConnection->Reset();
}
