/*
 * Reads picture size, frame rate, aspect ratio and bit rate from MPEG-4 visual headers, and tells
 * intra coded frames from others. Both jobs hop from start code to start code with AfterStartCode,
 * whose result begins at the code's value byte, and hand the bytes behind it to a BitReader. The
 * layer's fields have no offsets of their own, so every field must be read or skipped in stream
 * order. Reads past the end are noticed afterwards through IsOverrun.
 */
#include "rtsp/media/mpeg4_visual.h"

#include "common/byte_reader.h"
#include "rtsp/media/bit_reader.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/vui.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// Table 6-3.
constexpr BYTE FIRST_LAYER_START_CODE = 0x20;
constexpr BYTE LAST_LAYER_START_CODE = 0x2F;
constexpr BYTE VISUAL_OBJECT_START_CODE = 0xB5;
constexpr BYTE VOP_START_CODE = 0xB6;

constexpr DWORD VOP_CODING_TYPE_BITS = 2;
constexpr DWORD VOP_CODING_INTRA = 0;

constexpr DWORD VISUAL_OBJECT_TYPE_VIDEO = 1;
constexpr DWORD SHAPE_RECTANGULAR = 0;

// A field and the marker bit behind it.
DWORD ReadMarked(BitReader* reader, DWORD bits)
{
    const DWORD value = reader->ReadUnsigned(bits);
    reader->Skip(1);
    return value;
}

// Rows 2 to 5 of Table 6-12 are those of H.264's table.
void ReadAspectRatio(BitReader* reader, H264StreamInfo* info)
{
    constexpr BYTE EXTENDED_PAR = 15;
    VuiPictureFormat format{};
    const auto row = static_cast<BYTE>(reader->ReadUnsigned(4));
    if (row == EXTENDED_PAR) {
        format.aspect_ratio_idc = EXTENDED_SAR;
        format.sar_width = static_cast<WORD>(reader->ReadUnsigned(8));
        format.sar_height = static_cast<WORD>(reader->ReadUnsigned(8));
    } else if (row >= 2 && row <= 5) {
        format.aspect_ratio_idc = row;
    }
    // Rows 0, 1 and 6 to 14 leave the idc at 0 and thus count as no aspect ratio given.
    format.aspect_ratio_info_present_flag = format.aspect_ratio_idc != 0;
    SetSampleAspectRatio(info, format);
}

void ReadControlParameters(BitReader* reader, H264StreamInfo* info)
{
    reader->Skip(2 + 1);      // chroma_format, low_delay
    if (!reader->ReadFlag())  // vbv_parameters
        return;
    constexpr ULONGLONG BIT_RATE_UNIT = 400;
    const DWORD firstHalf = ReadMarked(reader, 15);
    const DWORD latterHalf = reader->ReadUnsigned(15);
    // The rate has 30 bits in units of 400 bits per second, so the product needs 64 bits and is
    // capped to fit a DWORD. Halves of 0 and 5000 give 2000000.
    info->dwBitRate =
        static_cast<DWORD>(std::min<ULONGLONG>((firstHalf << 15 | latterHalf) * BIT_RATE_UNIT, UINT32_MAX));
    // Begins with the marker behind the latter half: 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1 bits.
    reader->Skip(48);  // vbv_buffer_size and vbv_occupancy
}

bool ReadFrameRate(BitReader* reader, H264StreamInfo* info)
{
    const int resolution = static_cast<int>(ReadMarked(reader, 16));
    if (resolution == 0)
        return false;
    const bool isFixedRate = reader->ReadFlag();
    // The increment is stored in as many bits as resolution - 1 needs: a resolution of 30000 gives
    // 15 bits, and an increment of 1001 then means 29.97 frames a second. Without a fixed rate the
    // field is absent, and 1 stands in for it.
    const DWORD increment = isFixedRate ? reader->ReadUnsigned(static_cast<DWORD>(BitLength(resolution - 1))) : 1;
    if (increment == 0)
        return false;

    // Without a fixed rate, a clock of 25000 or 30000 ticks hints at 25 or 30 frames.
    const double rate = static_cast<float>(resolution) / static_cast<float>(increment);
    info->dFrameRate = rate > 1000 ? rate / 1000 : rate;
    return true;
}

// Section 6.2.3, up to the interlaced flag.
bool ReadLayer(BitReader* reader, H264StreamInfo* info)
{
    reader->Skip(1 + 8);     // random_accessible_vol, video_object_type_indication
    if (reader->ReadFlag())  // is_object_layer_identifier
        reader->Skip(4 + 3);
    ReadAspectRatio(reader, info);
    if (reader->ReadFlag())  // vol_control_parameters
        ReadControlParameters(reader, info);
    // The order matters, as the time base follows the shape in the stream; other shapes bring
    // further fields that are not read here.
    if (ReadMarked(reader, 2) != SHAPE_RECTANGULAR || !ReadFrameRate(reader, info))
        return false;

    reader->Skip(1);  // marker
    info->nWidth = static_cast<int>(ReadMarked(reader, 13));
    info->nHeight = static_cast<int>(ReadMarked(reader, 13));
    info->bInterlaced = reader->ReadFlag();
    return true;
}

}  // namespace

HRESULT ParseMpeg4VisualConfig(H264StreamInfo* info, const BYTE* data, int length)
{
    bool hasLayer = false;
    for (auto rest = AfterStartCode(AsBytes(data, length)); !rest.empty(); rest = AfterStartCode(rest)) {
        const BYTE code = rest.front();
        const BYTE* header = rest.data() + 1;
        const int headerLength = static_cast<int>(rest.size()) - 1;
        if (code == VISUAL_OBJECT_START_CODE && ParseMpeg4VisualObject(header, headerLength) != PROBE_OK)
            return PROBE_UNREADABLE;
        if (code >= FIRST_LAYER_START_CODE && code <= LAST_LAYER_START_CODE) {
            const int result = ParseMpeg4Vol(info, header, headerLength);
            // The two results change places. A layer cut off gives PROBE_UNREADABLE, which is
            // positive and so not FAILED, and becomes PROBE_INCOMPLETE since more data may
            // complete it; E_FAIL is final and becomes PROBE_UNREADABLE.
            if (result != PROBE_OK)
                return FAILED(result) ? PROBE_UNREADABLE : PROBE_INCOMPLETE;
            hasLayer = true;
        }
    }
    return hasLayer ? PROBE_OK : PROBE_INCOMPLETE;
}

int ParseMpeg4VisualObject(const BYTE* header, int length)
{
    BitReader reader(AsBytes(header, length));
    if (reader.ReadFlag()) {  // is_visual_object_identifier
        if (reader.ReadUnsigned(4) != 1)
            return PROBE_UNREADABLE;
        reader.Skip(3);  // visual_object_priority
    }
    return reader.ReadUnsigned(4) == VISUAL_OBJECT_TYPE_VIDEO ? PROBE_OK : PROBE_UNREADABLE;
}

int ParseMpeg4Vol(H264StreamInfo* info, const BYTE* header, int length)
{
    *info = {};
    BitReader reader(AsBytes(header, length));
    H264StreamInfo layer;
    const bool isSupported = ReadLayer(&reader, &layer);
    // Tested before isSupported, because a missing time base reads as 0 and a short header would
    // otherwise pass for an unsupported one.
    if (reader.IsOverrun())
        return PROBE_UNREADABLE;
    if (!isSupported)
        return E_FAIL;
    *info = layer;
    return PROBE_OK;
}

bool IsMpeg4KeyFrame(std::span<const BYTE> frame)
{
    for (auto rest = AfterStartCode(frame); !rest.empty(); rest = AfterStartCode(rest)) {
        if (rest.front() != VOP_START_CODE)
            continue;
        BitReader reader(rest.subspan(1));
        const DWORD codingType = reader.ReadUnsigned(VOP_CODING_TYPE_BITS);
        // A plane that ends right behind its start code reads as coding type 0, which is intra, so
        // the overrun has to be ruled out.
        return !reader.IsOverrun() && codingType == VOP_CODING_INTRA;
    }
    return false;
}

int BitLength(int v)
{
    // Setting the lowest bit gives 0 a width of 1 and changes no other width.
    return static_cast<int>(std::bit_width(static_cast<unsigned>(v) | 1));
}
