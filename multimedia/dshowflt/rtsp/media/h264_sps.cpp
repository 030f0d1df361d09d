/*
 * Reads stream information out of an SPS with a decoder that lives for one call. ParseH264Sps cuts
 * the first unit out of a byte stream and hands it to ParseH264SpsUnit, which copies it into a
 * NalUnit, converts the copy and has the decoder parse it. The set stored in the decoder goes with
 * it; info is what remains.
 */
#include "rtsp/media/h264_sps.h"

#include "common/byte_reader.h"
#include "platform/scope_exit.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/h264_decoder.h"

#include <algorithm>

namespace {

void FillNalUnit(std::span<const BYTE> bytes, NalUnit* unit)
{
    // The bytes must not be empty and must fit the buffer. A first byte of 0x67 gives type 7,
    // nal_ref_idc 3 and a forbidden bit of 0.
    std::copy(bytes.begin(), bytes.end(), unit->pBuffer);
    unit->nStartCodeLength = START_CODE_SIZE;
    unit->nLength = static_cast<DWORD>(bytes.size());
    unit->nal_unit_type = GetH264NalType(bytes[0]);
    unit->nal_ref_idc = bytes[0] >> 5 & 3;
    unit->forbidden_zero_bit = bytes[0] >> 7;
}

}  // namespace

HRESULT ParseH264Sps(H264StreamInfo* info, const BYTE* data, int length)
{
    ByteReader reader(AsBytes(data, length));
    DWORD startCode = 0;
    // A 4-byte start code is refused here, as its first three bytes read as 0.
    RETURN_HR_IF(PROBE_UNREADABLE, !reader.Read24(&startCode) || startCode != 1);

    const auto next = AfterStartCode(reader.Rest());
    RETURN_HR_IF(PROBE_INCOMPLETE, next.empty());
    const auto unit = UnitBefore(reader.Rest(), next);
    // Two start codes in a row leave an empty unit.
    RETURN_HR_IF(PROBE_OK, unit.empty());
    return ParseH264SpsUnit(info, unit);
}

HRESULT ParseH264SpsUnit(H264StreamInfo* info, std::span<const BYTE> unit)
{
    RETURN_HR_IF(PROBE_UNREADABLE, unit.empty());
    const UniqueNalUnit nalUnit(AllocNalUnit(static_cast<DWORD>(unit.size())));
    RETURN_HR_IF(E_OUTOFMEMORY, !nalUnit);
    DecoderObject* decoder = N264_CreateDecoderObject();
    RETURN_HR_IF(E_OUTOFMEMORY, !decoder);
    ScopeExit freeDecoder([&] { N264_FreeDecoderObject(decoder); });

    FillNalUnit(unit, nalUnit.get());
    // Must come before parsing, which expects a payload without emulation-prevention bytes.
    ConvertNalUnitToRbsp(nalUnit.get());
    return ParseSpsToStreamInfo(decoder, nalUnit.get(), info) == SPS_ACCEPTED ? PROBE_OK : PROBE_UNREADABLE;
}
