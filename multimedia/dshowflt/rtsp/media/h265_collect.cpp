// Collecting the parameter sets of a running H.265 stream, and the media type that carries them.
#include "common/byte_reader.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/h265_parser.h"
#include "rtsp/media/media_type.h"

#include <algorithm>

namespace {

constexpr DWORD COMPRESSION_H265 = FourCC("H265");
// When this much has followed a VPS without completing the sets, they are not coming.
constexpr size_t MAX_WAITING_BYTES = 1024 * 1024;

// The stream from the start code of its first VPS on; empty without one.
std::span<const BYTE> FindVps(std::span<const BYTE> stream)
{
    for (auto rest = AfterStartCode(stream); !rest.empty(); rest = AfterStartCode(rest)) {
        if (rest[0] >> 1 == H265_NAL_VPS)
            return stream.last(rest.size() + START_CODE_SIZE);
    }
    return {};
}

}  // namespace

int CMiniParserH265::Parse(const BYTE* data, int length)
{
    RETURN_HR_IF(PROBE_NOTHING_NEW, m_nState == State::Complete);

    CBuffer stream;
    if (m_nState == State::WaitingForRest) {
        RETURN_IF_FAILED(stream.Swap(&m_ParamSets));
        m_nState = State::Collecting;
    } else if (ParseParameterSets(&m_Info, m_ParamSets.Data(), m_ParamSets.Size()) == PROBE_OK) {
        m_nState = State::Complete;
        return PROBE_OK;
    } else {
        RETURN_IF_FAILED(stream.Swap(this));
    }
    RETURN_IF_FAILED(stream.Append(AsBytes(data, length)));
    return Collect(stream.Bytes());
}

HRESULT CMiniParserH265::Collect(std::span<const BYTE> stream)
{
    for (auto sets = FindVps(stream); !sets.empty();) {
        auto rest = sets;
        const HRESULT hr = ReadAllSets(&m_Info, &rest);
        RETURN_IF_FAILED(hr);
        if (hr == PROBE_OK)
            return Keep(sets.first(sets.size() - rest.size()), State::Complete);
        if (hr == PROBE_INCOMPLETE && sets.size() <= MAX_WAITING_BYTES) {
            RETURN_IF_FAILED(Keep(sets, State::WaitingForRest));
            return PROBE_INCOMPLETE;
        }
        // These sets are of no use; the next key frame may bring better ones.
        sets = rest.empty() ? rest : FindVps(sets.last(rest.size() + START_CODE_SIZE));
    }

    RETURN_IF_FAILED(Append(stream.last(std::min<size_t>(stream.size(), START_CODE_SIZE))));
    return PROBE_NOTHING_NEW;
}

HRESULT CMiniParserH265::Keep(std::span<const BYTE> sets, State state)
{
    RETURN_IF_FAILED(m_ParamSets.Set(sets.data(), static_cast<int>(sets.size())));
    m_nState = state;
    return S_OK;
}

HRESULT CMiniParserH265::GetMediaType(CMediaType* mt)
{
    const GUID subtype = FourCCGuid(COMPRESSION_H265);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetTemporalCompression(TRUE);

    const auto sets = m_ParamSets.Bytes();
    const size_t length = sizeof(VIDEOINFOHEADER) + sets.size();
    const auto formatLength = static_cast<ULONG>(length);
    RETURN_HR_IF(E_INVALIDARG, formatLength != length);
    BYTE* const block = mt->AllocFormatBuffer(formatLength);
    RETURN_HR_IF(E_OUTOFMEMORY, !block);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
    FillVideoInfoHeader(vih);
    vih->bmiHeader.biCompression = COMPRESSION_H265;
    vih->bmiHeader.biSize += static_cast<DWORD>(sets.size());
    std::copy(sets.begin(), sets.end(), block + sizeof *vih);
    return S_OK;
}
