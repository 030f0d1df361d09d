// Plays an RTSP URL through Media Foundation and writes its video, still compressed, to a file.
// usage: rtsp_dump URL FILE [SECONDS]
#include <windows.h>

#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "examples/error_names.h"

using Microsoft::WRL::ComPtr;

namespace {

// Opens a URL as a media source, selects its first video stream and writes the compressed samples
// to a file. Events of the source and of its stream are forwarded into one queue, and the loop in
// Record answers each sample with a request for the next. A failure anywhere on this path is
// thrown as a Failure and ends in wmain, which prints it. Times from Media Foundation count units
// of 100 nanoseconds.
constexpr double UNITS_PER_SECOND = 1e7;

struct Failure {
    // Not copied, so it must outlive the throw; the callers pass string literals.
    const char* step;
    HRESULT hr;
};

void Check(HRESULT hr, const char* step = "a Media Foundation call")
{
    if (FAILED(hr))
        throw Failure{step, hr};
}

// Passes the events of a source or a stream on to one queue, so that one loop can wait for all of them.
class EventForwarder final : public IMFAsyncCallback {
public:
    static void Connect(IMFMediaEventGenerator* from, IMFMediaEventQueue* to)
    {
        // The count starts at 0 and the ComPtr raises it to 1. After Connect returns, the pending
        // BeginGetEvent holds the only reference, so the forwarder lives exactly as long as it
        // waits for events or handles one.
        ComPtr<EventForwarder> forwarder = new EventForwarder(from, to);
        Check(from->BeginGetEvent(forwarder.Get(), nullptr));
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == __uuidof(IUnknown) || riid == __uuidof(IMFAsyncCallback) ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefCount; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local variable, because the member is gone after the delete.
        const ULONG left = --m_nRefCount;
        if (left == 0)
            delete this;
        return left;
    }

    // E_NOTIMPL is a permitted answer and selects the default behaviour for the callback.
    STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    // Runs on a Media Foundation thread, so it returns its errors and does not use Check, whose
    // exception would have no handler there.
    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(m_pFrom->EndGetEvent(result, &event)))
            return S_OK;  // the source is shut down
        // The event is passed on before the next one is requested, which keeps the events of one
        // generator in order.
        m_pTo->QueueEvent(event.Get());
        return m_pFrom->BeginGetEvent(this, nullptr);
    }

private:
    EventForwarder(IMFMediaEventGenerator* from, IMFMediaEventQueue* to) : m_pFrom(from), m_pTo(to) {}

    std::atomic<ULONG> m_nRefCount = 0;
    ComPtr<IMFMediaEventGenerator> m_pFrom;
    ComPtr<IMFMediaEventQueue> m_pTo;
};

// The object that an event carries.
template <class Interface>
ComPtr<Interface> GetEventObject(IMFMediaEvent* event)
{
    PROPVARIANT value{};
    Check(event->GetValue(&value));
    ComPtr<Interface> object;
    // The object takes its own reference before the PROPVARIANT is cleared, and the result is
    // checked only after that, so a throw leaks nothing.
    const HRESULT hr = value.vt == VT_UNKNOWN ? value.punkVal->QueryInterface(object.GetAddressOf()) : E_UNEXPECTED;
    PropVariantClear(&value);
    Check(hr);
    return object;
}

GUID GetGuid(IMFMediaType* type, REFGUID key)
{
    GUID value{};
    Check(type->GetGUID(key, &value));
    return value;
}

// Types and subtypes begin with a four-character code or a WAVE format tag.
std::string GetCodeName(REFGUID guid)
{
    // Data1 lies in memory with its lowest byte first, so the bytes of H264 read in order. An AAC
    // tag of 0x1610 has unprintable bytes and is shown as a number.
    std::string name(reinterpret_cast<const char*>(&guid.Data1), sizeof(guid.Data1));
    if (std::ranges::all_of(name, [](unsigned char c) { return std::isprint(c); }))
        return name;
    char number[16];
    std::snprintf(number, sizeof(number), "0x%04lX", guid.Data1);
    return number;
}

void PrintStream(DWORD index, IMFMediaType* type)
{
    std::printf("Stream %lu: %s %s", index, GetCodeName(GetGuid(type, MF_MT_MAJOR_TYPE)).c_str(),
                GetCodeName(GetGuid(type, MF_MT_SUBTYPE)).c_str());
    UINT64 size = 0;
    // The attribute packs the width into the upper 32 bits and the height into the lower.
    // Attributes that a stream lacks are simply left out of the line.
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)))
        std::printf(", %u x %u", UINT32(size >> 32), UINT32(size));
    UINT32 number = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &number)))
        std::printf(", %u Hz", number);
    if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &number)))
        std::printf(", %u channel%s", number, number == 1 ? "" : "s");
    std::printf("\n");
}

// Lists the streams and leaves only the first video stream selected. Gives its media type.
ComPtr<IMFMediaType> SelectVideo(IMFPresentationDescriptor* presentation)
{
    ComPtr<IMFMediaType> video;
    DWORD count = 0;
    Check(presentation->GetStreamDescriptorCount(&count));
    for (DWORD i = 0; i < count; ++i) {
        BOOL bSelected = FALSE;
        ComPtr<IMFStreamDescriptor> stream;
        ComPtr<IMFMediaTypeHandler> handler;
        ComPtr<IMFMediaType> type;
        Check(presentation->GetStreamDescriptorByIndex(i, &bSelected, &stream));
        Check(stream->GetMediaTypeHandler(&handler));
        Check(handler->GetMediaTypeByIndex(0, &type));
        PrintStream(i, type.Get());

        // Once video is set, later video streams are deselected like the audio, so only one stream
        // will deliver samples.
        const bool bWanted = !video && GetGuid(type.Get(), MF_MT_MAJOR_TYPE) == MFMediaType_Video;
        Check(bWanted ? presentation->SelectStream(i) : presentation->DeselectStream(i));
        if (bWanted)
            video = type;
    }
    Check(video ? S_OK : MF_E_INVALIDMEDIATYPE, "looking for a video stream");
    return video;
}

// The output file, and the progress of writing it.
class VideoFile {
public:
    // A decoder needs the codec's own bytes first: the parameter sets, or the MPEG-4 configuration.
    VideoFile(const std::filesystem::path& path, IMFMediaType* type) : m_File(path, std::ios::binary)
    {
        UINT32 size = 0;
        // The result is ignored on purpose: without the attribute, size stays 0 and the header is
        // empty.
        type->GetBlobSize(MF_MT_USER_DATA, &size);
        std::vector<BYTE> header(size);
        if (size > 0)
            Check(type->GetBlob(MF_MT_USER_DATA, header.data(), size, nullptr));
        // Runs even with no bytes, and so reports a file that could not be opened before playback
        // starts.
        Write(header.data(), size);
    }

    double GetSeconds() const { return m_Seconds; }

    void Append(IMFSample* sample)
    {
        ComPtr<IMFMediaBuffer> buffer;
        // A sample may consist of several buffers; this joins them, so that one write covers the
        // whole picture.
        Check(sample->ConvertToContiguousBuffer(&buffer));
        BYTE* data = nullptr;
        DWORD size = 0;
        Check(buffer->Lock(&data, nullptr, &size));
        Write(data, size);
        Check(buffer->Unlock());

        LONGLONG time = 0;
        Check(sample->GetSampleTime(&time));
        // Pictures can arrive in decoding order, with times that step back. The maximum keeps the
        // progress and the time limit from going backwards.
        m_Seconds = std::max(m_Seconds, time / UNITS_PER_SECOND);
        ++m_nPictures;
        if (m_Seconds >= m_NextReport) {
            PrintProgress("");
            // The next report is due at the next whole second: after 5.3 s that is 6, even if
            // several seconds were skipped.
            m_NextReport = std::floor(m_Seconds) + 1;
        }
    }

    void PrintProgress(const char* prefix) const
    {
        std::printf("%s%.1f s, %u pictures, %llu bytes\n", prefix, m_Seconds, m_nPictures, m_nBytes);
    }

private:
    void Write(const BYTE* data, DWORD size)
    {
        // Flushing after each write makes a failure, such as a full disk, show up in the stream's
        // state right away.
        m_File.write(reinterpret_cast<const char*>(data), size).flush();
        Check(m_File ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "writing the file");
        m_nBytes += size;
    }

    std::ofstream m_File;
    unsigned m_nPictures = 0;
    unsigned long long m_nBytes = 0;
    double m_Seconds = 0;
    double m_NextReport = 1;
};

// Asks for one sample after another until the presentation or the time is over.
void Record(IMFMediaEventQueue* events, VideoFile* file, double seconds)
{
    ComPtr<IMFMediaStream> stream;
    // The limit counts the time stamps of the recorded samples, not the clock. An infinite limit
    // leaves the end to the stream.
    while (file->GetSeconds() < seconds) {
        ComPtr<IMFMediaEvent> event;
        MediaEventType type = MEUnknown;
        HRESULT status = S_OK;
        // Without flags this call blocks until an event arrives.
        Check(events->GetEvent(0, &event));
        Check(event->GetType(&type));
        Check(event->GetStatus(&status));
        // The source reports a request that came after the stream's last sample; nothing is wrong then.
        if (status != MF_E_END_OF_STREAM)
            Check(status, "playing");

        switch (type) {
        case MENewStream:
            stream = GetEventObject<IMFMediaStream>(event.Get());
            // Samples and the end of the stream are events of the stream itself, so they reach
            // this loop only through a forwarder of its own.
            EventForwarder::Connect(stream.Get(), events);
            break;
        case MEMediaSample:
            // Written before the next request goes out, so at most one request is pending and a
            // slow disk slows the reading down.
            file->Append(GetEventObject<IMFSample>(event.Get()).Get());
            [[fallthrough]];
        case MEStreamStarted:
            stream->RequestSample(nullptr);  // a failure arrives as MEError
            break;
        case MEEndOfStream:
            return;
        }
    }
}

// A source keeps its connection and its threads until it is shut down.
struct OpenSource {
    explicit OpenSource(const wchar_t* url)
    {
        ComPtr<IMFSourceResolver> resolver;
        Check(MFCreateSourceResolver(&resolver));
        MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
        ComPtr<IUnknown> object;
        Check(resolver->CreateObjectFromURL(url, MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &object),
              "opening the URL");
        Check(object.As(&source));
    }
    // Runs only if the constructor finished, so source is never null here.
    ~OpenSource() { source->Shutdown(); }

    ComPtr<IMFMediaSource> source;
};

void Dump(const wchar_t* url, const wchar_t* path, double seconds)
{
    // Declared first and therefore destroyed last: the source is shut down when the recording ends
    // or when a later step throws.
    const OpenSource open(url);
    ComPtr<IMFPresentationDescriptor> presentation;
    Check(open.source->CreatePresentationDescriptor(&presentation));
    UINT64 duration = 0;
    // May fail, for instance for a live stream without a length; duration then stays 0 and nothing
    // is printed.
    presentation->GetUINT64(MF_PD_DURATION, &duration);
    if (duration > 0)
        std::printf("Duration: %.1f s\n", duration / UNITS_PER_SECOND);
    // The selection has to be made before Start, which reads it from the presentation.
    VideoFile file(path, SelectVideo(presentation.Get()).Get());

    ComPtr<IMFMediaEventQueue> events;
    Check(MFCreateEventQueue(&events));
    EventForwarder::Connect(open.source.Get(), events.Get());
    // An empty PROPVARIANT means the current position, which is the beginning for a source that
    // has not played yet.
    const PROPVARIANT fromTheStart{};
    Check(open.source->Start(presentation.Get(), nullptr, &fromTheStart), "starting");
    Record(events.Get(), &file, seconds);
    file.PrintProgress("Done: ");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Text that is not a number yields 0. The negated comparison below refuses that, negative
    // values and NaN alike.
    const double seconds = argc == 4 ? std::wcstod(argv[3], nullptr) : INFINITY;
    if (argc < 3 || argc > 4 || !(seconds > 0)) {
        std::fputs("usage: rtsp_dump URL FILE [SECONDS]\n", stderr);
        return 2;
    }
    // Unbuffered output shows the progress at once, even through a pipe.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    int exitCode = 0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        Check(MFStartup(MF_VERSION, MFSTARTUP_FULL), "starting Media Foundation");
        // All Media Foundation objects live inside Dump, so they are released before MFShutdown
        // and CoUninitialize, on failure too.
        Dump(argv[1], argv[2], seconds);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "rtsp_dump: %s failed with 0x%08lX, %s\n", failure.step, failure.hr,
                     DescribeError(failure.hr).c_str());
        exitCode = 1;
    }
    MFShutdown();
    CoUninitialize();
    return exitCode;
}
