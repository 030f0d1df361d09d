// The input is an answer to DESCRIBE, which is followed through to the media type of each stream.
#include "rtsp/media/stream_media_type.h"
#include "rtsp/media/video_format.h"
#include "rtsp/sdp/sdp_reader.h"
#include "tests/fuzz/fuzz.h"

#include <cmath>

namespace {

// Both end up in request lines.
bool IsOneLine(std::string_view url)
{
    return url.find_first_of("\r\n") == std::string_view::npos;
}

void CreateType(CMediaDesc* source)
{
    CMediaDesc desc;
    desc.MoveFrom(source);
    REQUIRE(!desc.m_pszControl || IsOneLine(desc.m_pszControl));

    CMediaType mt;
    const HRESULT hr = CreateStreamMediaType(&mt, &desc);
    REQUIRE(hr == S_OK || hr == VFW_E_INVALID_MEDIA_TYPE);
    REQUIRE(GetAvgTimePerFrame(&mt) >= 0);
    if (mt.formattype == FORMAT_VideoInfo)
        REQUIRE(mt.cbFormat == offsetof(VIDEOINFOHEADER, bmiHeader) + GetBitmapInfoHeader(&mt)->biSize);
    if (mt.formattype == FORMAT_WaveFormatEx)
        REQUIRE(mt.cbFormat == sizeof(WAVEFORMATEX) + GetFormatBlock<WAVEFORMATEX>(&mt)->cbSize);

    // The media source keeps copies of the type, and the engine compares them with the one it was given.
    HRESULT copied = S_OK;
    const CMediaType copy(mt, &copied);
    REQUIRE(copied == S_OK && copy == mt && copy.MatchesPartial(&mt));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTextBuffer baseUrl;
    CSessionDesc session;
    if (FAILED(ReadDescribeAnswer({reinterpret_cast<const char*>(data), size}, "rtsp://cam/", &baseUrl, &session)))
        return 0;
    REQUIRE(IsOneLine(baseUrl.View()));
    REQUIRE(std::isfinite(session.m_dStart) && std::isfinite(session.m_dEnd) && session.m_tDuration >= 0);
    IsMulticastSession(&session);
    for (CMediaDesc* media : session.Media())
        CreateType(media);
    return 0;
}
