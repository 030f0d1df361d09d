/*
 * Manages the memory behind the SDP records and converts addresses and hexadecimal text. Parameter
 * sets live in malloc blocks and media records in new blocks, and each kind has its own function
 * to free it. Arrays grow by one slot at a time, and a count rises only when its element is ready,
 * so a failed allocation leaves the contents as they were.
 */
#include "rtsp/sdp/media_desc.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

bool GrowByOne(ParameterSet** sets, int count)
{
    // When realloc fails, the old block stays valid and *sets still points to it.
    void* grown = realloc(*sets, (static_cast<size_t>(count) + 1) * sizeof(ParameterSet));
    if (grown)
        *sets = static_cast<ParameterSet*>(grown);
    return grown != nullptr;
}

bool IsHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

}  // namespace

HRESULT AppendParameterSet(std::span<const BYTE> bytes, ParameterSet** sets, int* count)
{
    RETURN_HR_IF(E_OUTOFMEMORY, !GrowByOne(sets, *count));
    // malloc(0) may return null, which would pass for a lack of memory, so an empty set still gets
    // one byte.
    auto* data = static_cast<BYTE*>(malloc(std::max<size_t>(bytes.size(), 1)));
    RETURN_HR_IF(E_OUTOFMEMORY, !data);
    std::ranges::copy(bytes, data);
    (*sets)[(*count)++] = {static_cast<DWORD>(bytes.size()), data};
    return S_OK;
}

void FreeBufferArray(ParameterSet* sets, int count)
{
    // Accepts a null array with a count above 0.
    for (int i = 0; sets && i < count; ++i)
        free(sets[i].data);
    free(sets);
}

CMediaDesc::~CMediaDesc()
{
    free(m_pszControl);
    DiscardParameterSets();
}

// The source must be another record, because this one's own blocks are freed before the source's
// are taken.
void CMediaDesc::MoveFrom(CMediaDesc* source)
{
    free(m_pszControl);
    m_pszControl = std::exchange(source->m_pszControl, nullptr);
    DiscardParameterSets();
    m_pParameterSets = std::exchange(source->m_pParameterSets, nullptr);
    m_nParameterSets = source->m_nParameterSets;
    m_Connection.Clear();
    // The text was cleared first, so the swap leaves the source with an empty one.
    m_Connection.Swap(&source->m_Connection);

    m_nStreamType = source->m_nStreamType;
    m_dwFormat = source->m_dwFormat;
    m_nPayloadType = source->m_nPayloadType;
    m_nPort = source->m_nPort;
    m_nClockRate = source->m_nClockRate;
    m_nAvgBitRate = source->m_nAvgBitRate;
    m_dFrameRate = source->m_dFrameRate;
    m_nWidth = source->m_nWidth;
    m_nHeight = source->m_nHeight;
    m_nSampleRate = source->m_nSampleRate;
    m_nChannels = source->m_nChannels;
    m_nBitRate = source->m_nBitRate;
    m_nKlvClock = source->m_nKlvClock;
    // Assigns the base part alone, which carries all AU-header fields and the AAC mode over at
    // once.
    static_cast<Mpeg4GenericSettings&>(*this) = *source;
    m_bOctetAligned = source->m_bOctetAligned;
    m_bAmrFramesRearranged = source->m_bAmrFramesRearranged;
    m_dwSsrc = source->m_dwSsrc;
}

std::span<const ParameterSet> CMediaDesc::ParameterSets() const
{
    // The pointer decides, not the count: a record that was moved from yields an empty span.
    return {m_pParameterSets, m_pParameterSets ? static_cast<size_t>(m_nParameterSets) : 0};
}

HRESULT CMediaDesc::AppendParameterSet(std::span<const BYTE> bytes)
{
    m_nParameterSets = static_cast<int>(ParameterSets().size());  // MoveFrom leaves a count without an array
    return ::AppendParameterSet(bytes, &m_pParameterSets, &m_nParameterSets);
}

void CMediaDesc::DiscardParameterSets()
{
    FreeBufferArray(std::exchange(m_pParameterSets, nullptr), std::exchange(m_nParameterSets, 0));
}

void FreeMediaArray(CMediaDesc** media, int count)
{
    for (int i = 0; media && i < count; ++i)
        delete media[i];
    delete[] media;
}

// m_dDefaultFrameRate is not touched, so a default set before a reset still reaches the records
// that AddMedia makes after it.
void CSessionDesc::Reset()
{
    FreeMediaArray(std::exchange(m_ppMedia, nullptr), std::exchange(m_nMedia, 0));
    m_nRangeType = RANGETYPE_NPT;
    m_dStart = 0.0;
    m_dEnd = OPEN_END;
    m_tDuration = 0;
    m_Connection.Clear();
    m_bFlirSecServer = FALSE;
}

CMediaDesc* CSessionDesc::AddMedia()
{
    auto* media = new (std::nothrow) CMediaDesc;
    if (!media)
        return nullptr;
    auto* grown = new (std::nothrow) CMediaDesc*[static_cast<size_t>(m_nMedia) + 1];
    if (!grown) {
        delete media;
        return nullptr;
    }
    std::copy_n(m_ppMedia, m_nMedia, grown);
    // Only the array of pointers is replaced. A CMediaDesc* from an earlier call stays valid, but
    // a span from Media() does not.
    delete[] std::exchange(m_ppMedia, grown);
    media->m_dFrameRate = m_dDefaultFrameRate;
    m_ppMedia[m_nMedia++] = media;
    return media;
}

BOOL ParseIPv4AndIsMulticast(const CTextBuffer* text, DWORD* address, BOOL* multicast)
{
    *address = 0;
    *multicast = FALSE;
    const DWORD networkOrder = text->IsEmpty() ? INADDR_NONE : inet_addr(text->CStr());
    if (networkOrder == INADDR_NONE)
        return FALSE;
    *address = ntohl(networkOrder);
    *multicast = *address >> 28 == 0xE;  // 224.0.0.0/4
    return TRUE;
}

void HexToBytes(const char* begin, const char* end, DWORD* count, BYTE* out)
{
    *count = 0;
    // A single digit left at the end is ignored: "4D4" gives the one byte 0x4D.
    for (const char* p = begin; end - p >= 2 && IsHexDigit(p[0]) && IsHexDigit(p[1]); p += 2)
        out[(*count)++] = static_cast<BYTE>(HexDigitValue(p[0]) << 4 | HexDigitValue(p[1]));
}

LONGLONG HexToInt64(std::string_view text)
{
    ULONGLONG value = 0;
    // Stops at the first other character, so "1F;" gives 31. Beyond 16 digits the leading ones are
    // shifted out.
    for (size_t i = 0; i < text.size() && IsHexDigit(text[i]); ++i)
        value = value << 4 | static_cast<unsigned>(HexDigitValue(text[i]));
    return static_cast<LONGLONG>(value);
}

int HexDigitValue(char ch)
{
    // Relies on the ASCII order of digits, capitals and small letters. The character is not
    // checked here; HexToBytes and HexToInt64 test it with IsHexDigit first.
    if (ch <= '9')
        return ch - '0';
    return ch - (ch >= 'a' ? 'a' : 'A') + 10;
}
