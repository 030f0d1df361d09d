// The Windows half of the benchmark. Two modes:
//
//   bench_client mf URL SECONDS COUNT ARRIVALS
//       opens COUNT sources of the URL through the source resolver, plays them for SECONDS and asks for every
//       sample; writes "number nanoseconds" for each picture of the first source to ARRIVALS, on the clock of
//       QueryPerformanceCounter.
//   bench_client floor tcp|udp PORT SECONDS
//       the least that receiving the same stream can cost: sets it up with a few plain requests and reads it with
//       bare recv calls.
//   bench_client clock
//       prints the clock of the arrivals, in nanoseconds, for comparison with the host's clocks.
//
// Both print "begin" and "end" around the steady state that they measure, then one line of "name=value" figures.
#include "platform/handle.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class T>
void SafeRelease(T** pp)
{
    if (*pp) {
        (*pp)->Release();
        *pp = nullptr;
    }
}

LONGLONG NowNs()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart / frequency * 1'000'000'000 + counter.QuadPart % frequency * 1'000'000'000 / frequency;
}

// Marks the window of the steady state, for the script that measures the CPU time of this process and wineserver
// from the host's scheduler: Wine's own process times count in steps of 10 ms, too coarse for a floor.
void Mark(const char* what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// The script reads the process's counters when it sees the line: the process must still be there then.
void MarkEnd()
{
    Mark("end");
    Sleep(200);
}

// The picture number behind "FRM#", or -1.
long PictureNumber(const BYTE* data, DWORD length)
{
    for (DWORD i = 0; i + 12 <= length; ++i) {
        if (memcmp(data + i, "FRM#", 4) == 0) {
            char digits[9] = {};
            memcpy(digits, data + i + 4, 8);
            return strtol(digits, nullptr, 16);
        }
    }
    return -1;
}

struct Figures {
    std::mutex lock;
    std::vector<std::pair<long, LONGLONG>> arrivals;  // of the first source
    std::atomic<long> samples = 0;
    std::atomic<long> lost = 0;
    std::atomic<LONGLONG> firstSample = 0;
};

// Reads one stream's events and asks for the next sample after each.
void ReadStream(IMFMediaStream* pStream, bool bFirstSource, Figures* pFigures)
{
    long expected = -1;
    pStream->RequestSample(nullptr);
    for (;;) {
        IMFMediaEvent* pEvent = nullptr;
        if (FAILED(pStream->GetEvent(0, &pEvent)))
            break;
        MediaEventType type = MEUnknown;
        pEvent->GetType(&type);
        if (type == MEMediaSample) {
            const LONGLONG arrival = NowNs();
            PROPVARIANT value;
            PropVariantInit(&value);
            pEvent->GetValue(&value);
            IMFSample* pSample = nullptr;
            IMFMediaBuffer* pBuffer = nullptr;
            BYTE* data = nullptr;
            DWORD length = 0;
            long number = -1;
            if (value.vt == VT_UNKNOWN && SUCCEEDED(value.punkVal->QueryInterface(IID_PPV_ARGS(&pSample))) &&
                SUCCEEDED(pSample->ConvertToContiguousBuffer(&pBuffer)) &&
                SUCCEEDED(pBuffer->Lock(&data, nullptr, &length))) {
                number = PictureNumber(data, length);
                pBuffer->Unlock();
            }
            SafeRelease(&pBuffer);
            SafeRelease(&pSample);
            PropVariantClear(&value);
            if (number >= 0) {
                if (expected >= 0 && number > expected)
                    pFigures->lost += number - expected;
                expected = number + 1;
            }
            ++pFigures->samples;
            LONGLONG none = 0;
            pFigures->firstSample.compare_exchange_strong(none, arrival);
            if (bFirstSource) {
                std::lock_guard guard(pFigures->lock);
                pFigures->arrivals.emplace_back(number, arrival);
            }
            pStream->RequestSample(nullptr);
        }
        pEvent->Release();
        if (type == MEEndOfStream)
            break;
    }
    pStream->Release();
}

struct Playback {
    IMFMediaSource* pSource = nullptr;
    std::vector<std::thread> readers;
};

// Opens and starts one source, and reads the streams that it announces.
HRESULT StartPlayback(const wchar_t* url, bool bFirstSource, Figures* pFigures, Playback* pPlayback)
{
    IMFSourceResolver* pResolver = nullptr;
    HRESULT hr = MFCreateSourceResolver(&pResolver);
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    IUnknown* pObject = nullptr;
    if (SUCCEEDED(hr))
        hr = pResolver->CreateObjectFromURL(url, MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &pObject);
    if (SUCCEEDED(hr))
        hr = pObject->QueryInterface(IID_PPV_ARGS(&pPlayback->pSource));
    SafeRelease(&pObject);
    SafeRelease(&pResolver);
    IMFPresentationDescriptor* pDescriptor = nullptr;
    if (SUCCEEDED(hr))
        hr = pPlayback->pSource->CreatePresentationDescriptor(&pDescriptor);
    PROPVARIANT start;
    PropVariantInit(&start);
    if (SUCCEEDED(hr))
        hr = pPlayback->pSource->Start(pDescriptor, nullptr, &start);
    SafeRelease(&pDescriptor);
    // The streams are announced before the start is.
    while (SUCCEEDED(hr)) {
        IMFMediaEvent* pEvent = nullptr;
        hr = pPlayback->pSource->GetEvent(0, &pEvent);
        if (FAILED(hr))
            break;
        MediaEventType eventType = MEUnknown;
        pEvent->GetType(&eventType);
        HRESULT status = S_OK;
        pEvent->GetStatus(&status);
        if (eventType == MENewStream) {
            PROPVARIANT value;
            PropVariantInit(&value);
            pEvent->GetValue(&value);
            IMFMediaStream* pStream = nullptr;
            if (value.vt == VT_UNKNOWN && SUCCEEDED(value.punkVal->QueryInterface(IID_PPV_ARGS(&pStream))))
                pPlayback->readers.emplace_back(ReadStream, pStream, bFirstSource, pFigures);
            PropVariantClear(&value);
        }
        pEvent->Release();
        if (eventType == MESourceStarted || FAILED(status)) {
            hr = status;
            break;
        }
    }
    return hr;
}

int RunMediaFoundation(const wchar_t* url, int seconds, int count, const char* arrivalsPath)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MFStartup(MF_VERSION, MFSTARTUP_FULL);
    Figures figures;
    std::vector<Playback> playbacks(count);
    const LONGLONG opened = NowNs();
    for (int i = 0; i < count; ++i) {
        const HRESULT hr = StartPlayback(url, i == 0, &figures, &playbacks[i]);
        if (FAILED(hr)) {
            std::printf("failed=0x%08lX\n", static_cast<unsigned long>(hr));
            return 1;
        }
    }
    // Only the steady state counts: the opening is measured by its own figure.
    while (figures.firstSample == 0)
        Sleep(1);
    Sleep(1000);
    Mark("begin");
    const long samplesBefore = figures.samples;
    const long lostBefore = figures.lost;
    Sleep(seconds * 1000);
    MarkEnd();
    const long samples = figures.samples - samplesBefore;
    const long lost = figures.lost - lostBefore;

    for (Playback& playback : playbacks) {
        playback.pSource->Shutdown();
        for (std::thread& reader : playback.readers)
            reader.join();
        SafeRelease(&playback.pSource);
    }
    if (FILE* file = std::fopen(arrivalsPath, "w")) {
        for (const auto& [number, arrival] : figures.arrivals)
            std::fprintf(file, "%ld %lld\n", number, static_cast<long long>(arrival));
        std::fclose(file);
    }
    std::printf("samples=%ld lost=%ld open_to_first_sample_ms=%.1f\n", samples, lost,
                (figures.firstSample - opened) / 1e6);
    MFShutdown();
    return 0;
}

bool SendText(SOCKET s, const std::string& text)
{
    return send(s, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
}

// Reads one answer's header; what follows it stays in the socket's stream.
bool ReadAnswer(SOCKET s)
{
    std::string input;
    char ch;
    while (input.size() < 4 || input.compare(input.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(s, &ch, 1, 0) != 1)
            return false;
        input += ch;
    }
    return input.compare(0, 12, "RTSP/1.0 200") == 0;
}

int RunFloor(bool bTcp, int port, int seconds)
{
    // Declared before the sockets, so that Winsock ends after them.
    UniqueWinsockStart winsock;
    if (FAILED(StartWinsock(&winsock)))
        return 1;
    const UniqueSocket controlSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const SOCKET control = controlSocket.Get();
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (connect(control, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return 1;

    UniqueSocket udpSocket;
    SOCKET media = control;
    std::string transport = "RTP/AVP/TCP;unicast;interleaved=0-1";
    if (!bTcp) {
        udpSocket.Reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        media = udpSocket.Get();
        sockaddr_in local = address;
        local.sin_port = 0;
        bind(media, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        int size = 8 << 20;
        setsockopt(media, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), sizeof(size));
        int length = sizeof(local);
        getsockname(media, reinterpret_cast<sockaddr*>(&local), &length);
        const int rtp = ntohs(local.sin_port);
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(rtp) + "-" + std::to_string(rtp + 1);
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/floor/trackID=0";
    if (!SendText(control, "SETUP " + url + " RTSP/1.0\r\nCSeq: 1\r\nTransport: " + transport + "\r\n\r\n") ||
        !ReadAnswer(control) || !SendText(control, "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: 4711\r\n\r\n") ||
        !ReadAnswer(control))
        return 1;

    DWORD timeout = 1000;
    setsockopt(media, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof(timeout));
    static char buffer[65536];
    long long bytes = 0;
    const auto readFor = [&](DWORD ms) {
        const DWORD end = GetTickCount() + ms;
        while (static_cast<LONG>(GetTickCount() - end) < 0) {
            const int n = recv(media, buffer, sizeof(buffer), 0);
            if (n > 0)
                bytes += n;
        }
    };
    readFor(1000);
    Mark("begin");
    bytes = 0;
    readFor(static_cast<DWORD>(seconds) * 1000);
    MarkEnd();
    std::printf("bytes=%lld\n", bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && strcmp(argv[1], "mf") == 0) {
        const std::string url = argv[2];
        const std::wstring wide(url.begin(), url.end());
        return RunMediaFoundation(wide.c_str(), atoi(argv[3]), atoi(argv[4]), argv[5]);
    }
    if (argc == 2 && strcmp(argv[1], "clock") == 0) {
        std::printf("%lld\n", static_cast<long long>(NowNs()));
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "floor") == 0)
        return RunFloor(strcmp(argv[2], "tcp") == 0, atoi(argv[3]), atoi(argv[4]));
    std::fprintf(stderr, "usage: bench_client mf URL SECONDS COUNT ARRIVALS | floor tcp|udp PORT SECONDS | clock\n");
    return 2;
}
