// A paced H.264 sender for the benchmark, native to the host so that it costs Wine nothing: a minimal RTSP server
// (RFC 2326) on 127.0.0.1 that streams 30 pictures a second in RTP packets of at most 1,400 bytes (RFC 6184, FU-A),
// over UDP or interleaved in the connection, as the client's SETUP asks. Each client gets a stream of its own.
//
// Every picture carries "FRM#" and its number, so that a receiver can tell a lost one. The time at which each
// picture's last packet left goes to the log, one "number nanoseconds" line each, on the raw monotonic clock: the
// clock behind Wine's QueryPerformanceCounter, so that the receiver's times compare with these.
//
// With a spread, each packet of a picture over UDP leaves at a moment of its own, drawn at random within that many
// milliseconds after the picture's time, so that the packets overtake each other as on a path with that much jitter.
//
// usage: sender PORT MBIT_PER_SECOND LOG [SPREAD_MS]        (prints "ready" once it listens)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int PICTURES_PER_SECOND = 30;
constexpr int KEY_INTERVAL = 30;
// The whole RTP packet with its headers, without the four bytes that interleaving puts in front.
// 1400 - 12 - 2 leaves 1386 bytes of the NAL unit for each packet.
constexpr size_t PACKET_BYTES = 1400;
constexpr size_t RTP_HEADER_BYTES = 12;
constexpr size_t FU_HEADER_BYTES = 2;
constexpr uint32_t CLOCK_RATE = 90000;
constexpr uint8_t PAYLOAD_TYPE = 96;

// 320 x 240, baseline profile.
constexpr char SDP[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=bench\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "t=0 0\r\n"
    "a=range:npt=0-\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHtoFB+Q=,aM44gA==\r\n"
    "a=framerate:30\r\n"
    "a=control:trackID=0\r\n";

// Serves the log alone. Its values have another base and rate than those of Now(), so the two must
// never be subtracted from each other.
int64_t RawNow()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The pacing clock: due times and the moments of spread packets are all on it.
int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The sender threads of all clients write to the one log, so lines of several clients mix there,
// with nothing to tell them apart.
std::mutex g_logLock;
FILE* g_log = nullptr;

// Two threads work on one client: the connection's thread reads and answers requests in Serve(),
// and m_sender, started by PLAY, sends the pictures. Interleaved, both write to m_socket, which
// m_sendLock keeps in order.
class Client {
public:
    Client(int socket, size_t pictureBytes, double spreadMs)
        : m_socket(socket), m_pictureBytes(pictureBytes), m_spreadNs(static_cast<int64_t>(spreadMs * 1e6))
    {}
    ~Client()
    {
        // The sender thread must have ended before the sockets close. Otherwise it could go on
        // writing to a descriptor number that the system has already given to another connection.
        m_bPlaying = false;
        if (m_sender.joinable())
            m_sender.join();
        close(m_socket);
        if (m_udp >= 0)
            close(m_udp);
    }

    void Serve()
    {
        std::string input;
        char chunk[65536];
        for (;;) {
            const ssize_t n = recv(m_socket, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return;
            input.append(chunk, static_cast<size_t>(n));
            // One recv may bring several requests or only part of one. Whole ones are taken here;
            // the rest stays in input until more arrives.
            while (TakeRequest(&input)) {
            }
        }
    }

private:
    // Answers one request, or skips one interleaved frame (the client's RTCP). False when more bytes are needed.
    bool TakeRequest(std::string* pInput)
    {
        if (!pInput->empty() && (*pInput)[0] == '$') {
            if (pInput->size() < 4)
                return false;
            // The length is in network order and leaves out the four bytes in front: 0x01 0x04
            // means 260, so 264 bytes are dropped.
            const size_t length = (static_cast<uint8_t>((*pInput)[2]) << 8) | static_cast<uint8_t>((*pInput)[3]);
            if (pInput->size() < 4 + length)
                return false;
            pInput->erase(0, 4 + length);
            return true;
        }
        const size_t end = pInput->find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::string request = pInput->substr(0, end + 4);
        pInput->erase(0, end + 4);
        Answer(request);
        return true;
    }

    // The name must include the colon and the space, and its case must match. Gives the rest of
    // the line after the first match, or an empty string if there is none.
    static std::string Header(const std::string& request, const char* name)
    {
        const size_t at = request.find(name);
        if (at == std::string::npos)
            return "";
        const size_t begin = at + strlen(name);
        return request.substr(begin, request.find("\r\n", begin) - begin);
    }

    void Answer(const std::string& request)
    {
        const std::string method = request.substr(0, request.find(' '));
        std::string answer = "RTSP/1.0 200 OK\r\nCSeq: " + Header(request, "CSeq: ") + "\r\n";
        if (method == "OPTIONS") {
            answer += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER\r\n\r\n";
        } else if (method == "DESCRIBE") {
            answer += "Content-Base: " + request.substr(9, request.find(' ', 9) - 9) + "/\r\n" +
                      "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(strlen(SDP)) + "\r\n\r\n" +
                      SDP;
        } else if (method == "SETUP") {
            answer += "Session: 4711;timeout=60\r\nTransport: " + Setup(Header(request, "Transport: ")) + "\r\n\r\n";
        } else if (method == "PLAY") {
            answer += "Session: 4711\r\nRange: npt=0.000-\r\n\r\n";
            // The answer must leave before the sender thread starts, or interleaved pictures could
            // reach the client ahead of it.
            Send(answer);
            Play();
            return;
        } else if (method == "PAUSE" || method == "TEARDOWN") {
            // Joining before the answer goes out means that no picture follows it. It also leaves
            // m_sender free for a later PLAY: assigning to a thread that is still joinable would
            // end the process.
            m_bPlaying = false;
            if (m_sender.joinable())
                m_sender.join();
            answer += "Session: 4711\r\n\r\n";
        } else {
            answer += "Session: 4711\r\n\r\n";
        }
        Send(answer);
    }

    std::string Setup(const std::string& transport)
    {
        if (transport.find("interleaved") != std::string::npos || transport.find("TCP") != std::string::npos) {
            m_bInterleaved = true;
            return "RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=0BADCAFE";
        }
        const size_t at = transport.find("client_port=");
        // 12 is the length of "client_port=", and atoi stops at the dash: "client_port=5000-5001"
        // gives 5000.
        const int port = at == std::string::npos ? 0 : atoi(transport.c_str() + at + 12);
        m_udp = socket(AF_INET, SOCK_DGRAM, 0);
        // Without a spread, a picture's packets are sent back to back, so the buffer is made large
        // enough, at 8 MiB if the system grants it, to take such bursts.
        int size = 8 << 20;
        setsockopt(m_udp, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // Connecting a UDP socket only fixes its destination, so that plain send() calls will do
        // later.
        connect(m_udp, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        return "RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" + std::to_string(port + 1) +
               ";server_port=6970-6971;ssrc=0BADCAFE";
    }

    void Send(const std::string& text)
    {
        std::lock_guard lock(m_sendLock);
        SendAll(text.data(), text.size());
    }

    // The caller holds m_sendLock. A send may take only part of the data, hence the loop.
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a signal that would end
    // the process for all clients.
    void SendAll(const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = send(m_socket, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    void Play()
    {
        // A second PLAY while pictures are being sent changes nothing.
        if (m_bPlaying.exchange(true))
            return;
        m_sender = std::thread([this] { SendPictures(); });
    }

    void SendPictures()
    {
        const int64_t start = Now();
        for (uint32_t number = 0; m_bPlaying; ++number) {
            // Counted from the start and not from the previous picture, so delays and rounding
            // don't add up: picture 1 is due after 33,333,333 ns, picture 30 after exactly 1 s. A
            // late picture goes out at once. The cast comes first because the product would
            // overflow 32 bits from picture 5 on.
            const int64_t due = start + static_cast<int64_t>(number) * 1'000'000'000 / PICTURES_PER_SECOND;
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, due - Now())));
            // The timestamp advances by 90000 / 30 = 3000 for each picture.
            SendPicture(number, number * (CLOCK_RATE / PICTURES_PER_SECOND), due);
            std::lock_guard lock(g_logLock);
            // Read after SendPicture() has returned, thus after the last packet, spread ones
            // included. The flush matters because main() never returns to close the file.
            std::fprintf(g_log, "%u %lld\n", number, static_cast<long long>(RawNow()));
            std::fflush(g_log);
        }
    }

    // One NAL unit: its header, then "FRM#" and the number, then filler without zero bytes.
    void SendPicture(uint32_t number, uint32_t timestamp, int64_t due)
    {
        // The minimum of 32 bytes keeps room for the two leading bytes and the 12 of the stamp,
        // however low the bit rate.
        std::vector<uint8_t> unit(std::max<size_t>(m_pictureBytes, 32), 0x55);
        // Pictures 0, 30, 60 and so on are marked as IDR slices (type 5), the others as plain
        // slices (type 1).
        unit[0] = number % KEY_INTERVAL == 0 ? 0x65 : 0x41;
        unit[1] = 0x88;
        char stamp[16];
        // Always 12 characters, eight of them hexadecimal digits: picture 31 gives "FRM#0000001f".
        // The terminating zero is not copied.
        std::snprintf(stamp, sizeof(stamp), "FRM#%08x", number);
        memcpy(&unit[2], stamp, 12);

        const size_t room = PACKET_BYTES - RTP_HEADER_BYTES - FU_HEADER_BYTES;
        std::vector<uint8_t> packet;
        std::vector<uint8_t> burst;
        std::vector<std::vector<uint8_t>> datagrams;
        // Starts at 1 because the unit's header byte is not sent as such: its bits travel in the
        // two FU bytes. A unit of 41,666 bytes makes 31 packets, 30 with 1386 bytes of it and the
        // last with 85.
        for (size_t offset = 1; offset < unit.size(); offset += room) {
            const size_t size = std::min(room, unit.size() - offset);
            const bool bFirst = offset == 1;
            const bool bLast = offset + size == unit.size();
            packet.assign(RTP_HEADER_BYTES, 0);
            packet[0] = 0x80;
            packet[1] = static_cast<uint8_t>(PAYLOAD_TYPE | (bLast ? 0x80 : 0));
            packet[2] = static_cast<uint8_t>(m_sequence >> 8);
            // The increment belongs to the second of these lines, so that both bytes come from the
            // same number. After 65535 the counter goes on at 0.
            packet[3] = static_cast<uint8_t>(m_sequence++);
            for (int i = 0; i < 4; ++i)
                packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
            const uint32_t ssrc = 0x0BADCAFE;
            for (int i = 0; i < 4; ++i)
                packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
            // For a unit that starts with 0x65, the first byte is 0x7C, and the second 0x85 in the
            // first packet, 0x05 in the middle ones and 0x45 in the last.
            packet.push_back(static_cast<uint8_t>((unit[0] & 0xE0) | 28));
            packet.push_back(static_cast<uint8_t>((unit[0] & 0x1F) | (bFirst ? 0x80 : 0) | (bLast ? 0x40 : 0)));
            packet.insert(packet.end(), unit.begin() + static_cast<ptrdiff_t>(offset),
                          unit.begin() + static_cast<ptrdiff_t>(offset + size));
            if (m_bInterleaved) {
                burst.push_back('$');
                burst.push_back(0);
                burst.push_back(static_cast<uint8_t>(packet.size() >> 8));
                burst.push_back(static_cast<uint8_t>(packet.size()));
                burst.insert(burst.end(), packet.begin(), packet.end());
            } else if (m_spreadNs > 0) {
                datagrams.push_back(packet);
            } else {
                send(m_udp, packet.data(), packet.size(), 0);
            }
        }
        if (m_bInterleaved) {
            // The whole picture goes out under one lock, so an answer to a request can't land in
            // the middle of a frame; it waits until the picture is written.
            std::lock_guard lock(m_sendLock);
            SendAll(reinterpret_cast<const char*>(burst.data()), burst.size());
        }
        // The list is empty unless UDP is used with a spread, and then this sends nothing.
        SendSpread(datagrams, due);
    }

    // Returns only when the last datagram has left, so packets overtake each other within a
    // picture but never across two. With a spread longer than the picture interval, the next
    // picture starts late and its overdue packets leave at once.
    void SendSpread(const std::vector<std::vector<uint8_t>>& datagrams, int64_t due)
    {
        std::vector<int64_t> moments(datagrams.size(), 0);
        std::uniform_int_distribution<int64_t> within(0, m_spreadNs);
        for (int64_t& moment : moments)
            moment = due + within(m_random);
        // Sorts indices, so the datagrams themselves stay in place. Moments 30, 10, 20 give the
        // order 1, 2, 0.
        std::vector<size_t> order(datagrams.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return moments[a] < moments[b]; });
        for (const size_t i : order) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, moments[i] - Now())));
            send(m_udp, datagrams[i].data(), datagrams[i].size(), 0);
        }
    }

    const int m_socket;
    const size_t m_pictureBytes;
    const int64_t m_spreadNs;
    std::mt19937_64 m_random{1};  // the same path for every client
    int m_udp = -1;
    bool m_bInterleaved = false;
    // Touched by the sender thread alone. It carries on after a pause, while picture numbers and
    // timestamps start again at 0.
    uint16_t m_sequence = 1;
    std::atomic<bool> m_bPlaying = false;
    std::mutex m_sendLock;
    std::thread m_sender;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: sender PORT MBIT_PER_SECOND LOG [SPREAD_MS]\n");
        return 2;
    }
    const int port = atoi(argv[1]);
    const double mbit = atof(argv[2]);
    g_log = fopen(argv[3], "w");
    // 10 Mbit/s gives 10,000,000 / 8 / 30 = 41,666 bytes a picture. Packet headers come on top of
    // that.
    const size_t pictureBytes = static_cast<size_t>(mbit * 1e6 / 8 / PICTURES_PER_SECOND);
    const double spreadMs = argc == 5 ? atof(argv[4]) : 0;

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 64) != 0) {
        std::perror("sender");
        return 1;
    }
    std::printf("ready\n");
    // Needed when stdout is a pipe: the line would otherwise stay in the buffer, and a script
    // waiting for it would hang.
    std::fflush(stdout);
    for (;;) {
        const int socket = accept(listener, nullptr, nullptr);
        if (socket < 0)
            continue;
        // Without this, the last small segment of a picture could wait for the acknowledgement of
        // earlier data, which would distort the measured arrival times.
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // The values are captured by copy, as socket belongs to one turn of the loop. The thread
        // owns its client, whose destructor closes the connection when Serve() returns.
        std::thread([socket, pictureBytes, spreadMs] {
            Client client(socket, pictureBytes, spreadMs);
            client.Serve();
        }).detach();
    }
}
