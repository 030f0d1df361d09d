// What a pin knows about its stream: the description, the control URL and the media type.
#include "rtsp/mfsource/push_pin.h"

#include "common/result_codes.h"
#include "common/text_scan.h"
#include "rtsp/media/h264_parameter_sets.h"
#include "rtsp/media/stream_media_type.h"
#include "rtsp/session/rtsp_src.h"

namespace {

constexpr DWORD PICTURE_SIZE_WAIT_MS = 5'000;

// A format without a row, such as G.726, gets RTPKIND_NONE.
int GetDepacketiserKind(DWORD format)
{
    static constexpr struct {
        DWORD format;
        int kind;
    } KINDS[] = {
        {FORMAT_CODE_H264, RTPKIND_H264}, {FORMAT_CODE_H265, RTPKIND_H265},        {FORMAT_CODE_MP4V, RTPKIND_MP4V},
        {FORMAT_CODE_JPEG, RTPKIND_JPEG}, {FORMAT_TAG_AAC, RTPKIND_MPEG4_GENERIC}, {FORMAT_TAG_AMR, RTPKIND_AMR},
        {FORMAT_CODE_KLV, RTPKIND_KLV},
    };
    for (const auto& row : KINDS) {
        if (row.format == format)
            return row.kind;
    }
    return RTPKIND_NONE;
}

}  // namespace

CPushPin::CPushPin(CNRtspSrc* pFilter, CCritSec* pFilterLock, CTimeLine* timeLine, HRESULT* phr)
    : CRecvThread(phr),
      m_pFilter(pFilter),
      m_pRefLock(pFilterLock),
      m_RtcpPacket(this, phr),
      m_evPictureSizeKnown(TRUE, phr),
      m_Placement(timeLine, &m_FreePool)
{}

// The threads call back into this object through virtual methods, so they must be over before its
// members go and before the base destructor runs, when the overrides here no longer apply. The
// RTCP thread uses the pin through IRtcpPin and ends first.
CPushPin::~CPushPin()
{
    m_RtcpPacket.ExitThread();
    ExitThreads();
}

// The record has to move in first, because GetPinLetter and the parser settings below all read
// m_MediaDesc.
void CPushPin::SetMediaDesc(CMediaDesc* desc)
{
    m_MediaDesc.MoveFrom(desc);
    m_Placement.SetLetter(GetPinLetter());
    m_Parser.SetDynamicPayloadType(m_MediaDesc.m_nPayloadType, GetDepacketiserKind(m_MediaDesc.m_dwFormat));
    m_Parser.SetMpeg4Settings(m_MediaDesc);

    const int clock = m_MediaDesc.m_dwFormat == FORMAT_CODE_KLV ? m_MediaDesc.m_nKlvClock : m_MediaDesc.m_nClockRate;
    // Without a usable rate the parser keeps the clock that it has.
    if (clock > 0)
        m_Parser.SetClockRate(clock);
}

// An absolute control URL replaces the base URL, and a missing one leaves the base alone.
// Otherwise the two are joined: a base ending in "/clip" and the control "trackID=1" end in
// "/clip/trackID=1", the slash being added because neither side brings one.
HRESULT CPushPin::GetControlUrl(CTextBuffer* out) const
{
    const char* control = m_MediaDesc.m_pszControl;
    if (control && Contains(control, "://"))
        return out->AssignString(control);

    RETURN_IF_FAILED(out->Assign(m_BaseUrl.View()));
    if (!control)
        return S_OK;
    if (control[0] != '/' && !m_BaseUrl.View().ends_with('/'))
        RETURN_IF_FAILED(out->AppendString("/"));
    return out->AppendString(control);
}

HRESULT CPushPin::GetControl(CTextBuffer* out) const
{
    return out->AssignString(m_MediaDesc.m_pszControl ? m_MediaDesc.m_pszControl : "");
}

// While m_bProbing is set, OnFirstDataAvailable passes its frames to LearnPictureSize and delivers
// nothing. The flag is cleared only after the processing has stopped, so that no probed frame goes
// out as a sample.
HRESULT CPushPin::WaitForFirstData()
{
    m_bProbing = true;
    RETURN_IF_FAILED(StartProcessing());
    // The result of the wait is not needed: m_bProbeGotFrame tells a silent stream from one whose
    // frames did not reveal a size.
    m_evPictureSizeKnown.Wait(PICTURE_SIZE_WAIT_MS);
    RETURN_IF_FAILED(StopProcessing());
    m_bProbing = false;
    return m_bProbeGotFrame ? S_OK : HR_WSAETIMEDOUT;
}

void CPushPin::LearnPictureSize(const BYTE* data, int length)
{
    m_bProbeGotFrame = true;
    // The description brought no parameter sets, so they are taken from the stream itself. Once a
    // frame has yielded some, the count is positive and later frames skip this step.
    if (m_MediaDesc.m_dwFormat == FORMAT_CODE_H264 && m_MediaDesc.m_nParameterSets <= 0) {
        m_MediaDesc.DiscardParameterSets();
        H264StreamInfo info;
        if (ParseH264ParameterSets(&info, data, length, &m_MediaDesc.m_pParameterSets, &m_MediaDesc.m_nParameterSets))
            m_Parser.SetFrameSize(info.nWidth, info.nHeight);
    }
    // A negative width means that the size is still unknown; the event stays unset and the next
    // frame gets its turn.
    if (m_Parser.GetWidth() < 0)
        return;
    // Both values are stored before the event is set, since the waiting thread goes on as soon as
    // it is.
    m_MediaDesc.m_nWidth = m_Parser.GetWidth();
    m_MediaDesc.m_nHeight = m_Parser.GetHeight();
    m_evPictureSizeKnown.Set();
}

HRESULT CPushPin::SetMediaType(const AM_MEDIA_TYPE* mt)
{
    // Other streams have no frame length, and 1 is a placeholder that also keeps the duration
    // above zero.
    m_tSampleDuration = mt->majortype == MEDIATYPE_Video ? GetAvgTimePerFrame(mt) : 1;
    RETURN_IF_FAILED(m_MediaType.Set(*mt));
    ChooseFrameRewrite();
    return S_OK;
}

// The description's parameter sets follow the VIDEOINFOHEADER; the URL may say that G.726 comes in decoder order.
void CPushPin::ChooseFrameRewrite()
{
    m_FrameRewrite = FrameRewrite::NONE;
    // A format block no longer than the header holds no parameter sets, so there would be nothing
    // to insert.
    if (m_MediaType.subtype == FourCCGuid(FORMAT_CODE_H264) && m_MediaType.cbFormat > sizeof(VIDEOINFOHEADER)) {
        m_FrameRewrite = FrameRewrite::H264_PARAMETER_SETS;
    } else if (m_MediaType.subtype == FourCCGuid(FORMAT_TAG_G726) && !m_pFilter->m_bG726Reversed &&
               m_MediaType.cbFormat >= sizeof(WAVEFORMATEX)) {
        // At 8,000 code words a second, each bit of their width makes 1,000 bytes a second.
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(m_MediaType.pbFormat);
        // For example, 32 kbit/s is 4,000 bytes a second, which gives code words of 4 bits.
        m_nG726CodeWordBits = format->nAvgBytesPerSec / 1'000;
        m_FrameRewrite = FrameRewrite::G726_BIT_ORDER;
    }
}

// There is a single type, at index 0. VFW_S_NO_MORE_ITEMS is a success code, so a caller that
// tests only for failure would take an unfilled type for a real one.
HRESULT CPushPin::GetMediaType(int index, CMediaType* out) const
{
    return index > 0 ? VFW_S_NO_MORE_ITEMS : out->Set(m_MediaType);
}

char CPushPin::GetPinLetter() const
{
    switch (m_MediaDesc.m_nStreamType) {
    case STREAMTYPE_VIDEO:
        return 'V';
    case STREAMTYPE_AUDIO:
        return 'A';
    case STREAMTYPE_APPLICATION:
        return 'M';
    default:
        return '?';
    }
}

// The division drops the remainder: at 400,000 units a frame, which is 25 frames a second,
// 10,000,000 gives frame 25 and 399,999 still gives frame 0.
HRESULT CPushPin::ConvertTimeToFrame(REFERENCE_TIME time, LONGLONG* frame) const
{
    RETURN_HR_IF(E_NOTIMPL, m_MediaType.majortype != MEDIATYPE_Video);
    RETURN_HR_IF(E_UNEXPECTED, m_tSampleDuration <= 0);
    *frame = time / m_tSampleDuration;
    return S_OK;
}

HRESULT CPushPin::ConvertFrameToTime(LONGLONG frame, REFERENCE_TIME* time) const
{
    RETURN_HR_IF(E_NOTIMPL, m_MediaType.majortype != MEDIATYPE_Video);
    // A product that does not fit is held at the end of the range on the frame number's side.
    if (__builtin_mul_overflow(frame, m_tSampleDuration, time))
        *time = frame > 0 ? MAX_INT64 : MIN_INT64;
    return S_OK;
}

HRESULT CPushPin::SetStarvation(BOOL bStarving)
{
    // The exchange stores the new state and returns the old one in a single step, so the filter
    // hears of changes only and not of repeated reports.
    if (m_bStarving.exchange(bStarving) != bStarving)
        m_pFilter->SetStarvation(bStarving);
    return S_OK;
}

HRESULT CPushPin::OnReadTimeout(DWORD msSinceLastData)
{
    return m_pFilter->NotifyReadTimeout(msSinceLastData);
}

void CPushPin::OnReadFailed()
{
    m_pFilter->NotifyReadFailed();
}

bool CPushPin::HasPresentationData()
{
    return m_pFilter->HasPresentationData();
}
