/*
 * Finds SEI units in H.264 data, reads the messages in them and inserts a time stamp message.
 * NextUnit walks the units and NextMessage the messages of one payload; both move a cursor only on
 * success, and their callers rely on where it stops. FindSeiNalUnit gives the place,
 * GetSeiMessageFlags tells what is there already, and InsertMispTimestamp makes room in the
 * caller's buffer.
 */
#include "rtsp/media/sei.h"

#include "common/byte_reader.h"
#include "rtsp/media/byte_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr DWORD SEI_BUFFERING_PERIOD = 0;
constexpr DWORD SEI_USER_DATA_UNREGISTERED = 5;
constexpr std::string_view MISP_IDENTIFIER = "MISPmicrosectime";
// Fewer bytes than this are the unit's trailing bits.
constexpr int MIN_MESSAGE_SIZE = 3;

struct SeiMessage {
    const BYTE* header;
    DWORD type;
    std::span<const BYTE> payload;
};

// A run of FF bytes and a last byte, all added up.
bool ReadSum(ByteReader* reader, DWORD* sum)
{
    *sum = 0;
    for (BYTE byte = 0xFF; byte == 0xFF; *sum += byte) {
        // FF FF 05 gives 515. Stopping once the sum is above INT_MAX keeps the DWORD from wrapping
        // around, as one step adds 255 at most.
        if (!reader->Read8(&byte) || *sum > INT_MAX)
            return false;
    }
    return true;
}

// The message at the cursor, which then steps over it.
std::optional<SeiMessage> NextMessage(const BYTE** cursor, const BYTE* end)
{
    const BYTE* payload = *cursor;
    DWORD type = 0;
    DWORD size = 0;
    if (end - payload < MIN_MESSAGE_SIZE || !ReadSeiMessageHeader(&payload, end, &type, &size))
        return std::nullopt;
    // Built before the cursor moves, because header has to keep the message's first byte, where an
    // insertion goes.
    const SeiMessage message = {*cursor, type, {payload, size}};
    *cursor = payload + size;
    return message;
}

bool IsMispTimestamp(const SeiMessage& message)
{
    // The size is compared first, so that the identifier is never matched against a shorter
    // payload.
    return message.type == SEI_USER_DATA_UNREGISTERED && message.payload.size() == MISP_PAYLOAD_SIZE &&
           std::equal(MISP_IDENTIFIER.begin(), MISP_IDENTIFIER.end(), message.payload.begin());
}

bool HoldsOnlyBufferingPeriods(const BYTE* payload, const BYTE* end)
{
    // A unit without a readable message gives false, and FindSeiNalUnit therefore accepts it.
    bool any = false;
    while (const auto message = NextMessage(&payload, end)) {
        if (message->type != SEI_BUFFERING_PERIOD)
            return false;
        any = true;
    }
    return any;
}

// H.264 7.4.1.2.3
bool BeginsPicture(int type)
{
    return (type >= H264_NAL_SLICE && type <= H264_NAL_IDR_SLICE) ||
           (type >= H264_NAL_PREFIX && type <= H264_NAL_RESERVED_18);
}

// The first unit behind the cursor, which then steps over it. None when it is not all there.
std::optional<std::span<const BYTE>> NextUnit(const CNalUnitReader& reader, const BYTE** cursor, const BYTE* end)
{
    DWORD length = 0;
    const BYTE* first = reader.Next(*cursor, end, &length);
    if (!first)
        return std::nullopt;

    std::span<const BYTE> unit(first, end);
    // With start codes the length is unknown, and the unit ends before the next start code or with
    // the data. With length fields, a length beyond the end yields no unit.
    if (reader.UsesStartCodes())
        unit = UnitBefore(unit, AfterNextStartCode(unit));
    else if (!ByteReader(unit).ReadBytes(length, &unit))
        return std::nullopt;
    *cursor = first + unit.size();
    return unit;
}

}  // namespace

BOOL ReadSeiMessageHeader(const BYTE** cursor, const BYTE* end, DWORD* type, DWORD* size)
{
    ByteReader reader(AsBytes(*cursor, static_cast<int>(end - *cursor)));
    DWORD payloadType = 0;
    DWORD payloadSize = 0;
    // The size is checked against what remains before any out value is written, which keeps the
    // cursor usable after a failure.
    if (!ReadSum(&reader, &payloadType) || !ReadSum(&reader, &payloadSize) || payloadSize > reader.Remaining())
        return FALSE;

    *cursor = reader.Rest().data();
    *type = payloadType;
    *size = payloadSize;
    return TRUE;
}

DWORD GetSeiMessageFlags(const BYTE* payload, const BYTE* end)
{
    DWORD flags = 0;
    while (const auto message = NextMessage(&payload, end)) {
        if (message->type == SEI_BUFFERING_PERIOD)
            flags |= SEI_HAS_BUFFERING_PERIOD;
        if (IsMispTimestamp(*message))
            flags |= SEI_HAS_MISP_TIMESTAMP;
    }
    return flags;
}

const BYTE* FindMispTimestamp(const BYTE* payload, const BYTE* end)
{
    while (const auto message = NextMessage(&payload, end)) {
        if (IsMispTimestamp(*message))
            return message->payload.data();
    }
    return nullptr;
}

const BYTE* FindSeiNalUnit(const BYTE* data, int length, const CNalUnitReader* reader, DWORD* unitLength, DWORD* flags)
{
    const BYTE* const end = data + AsBytes(data, length).size();
    const BYTE* cursor = data;
    while (const auto unit = NextUnit(*reader, &cursor, end)) {
        // Two start codes in a row can enclose nothing, and front() needs a byte.
        if (unit->empty())
            continue;
        const int type = GetH264NalType(unit->front());
        const BYTE* const payload = unit->data() + 1;
        // NextUnit has just moved the cursor to the end of this unit, so it serves as the
        // payload's end here and for the flags below.
        const bool wanted = type == H264_NAL_SEI ? !HoldsOnlyBufferingPeriods(payload, cursor) : BeginsPicture(type);
        if (!wanted)
            continue;

        if (unitLength)
            *unitLength = static_cast<DWORD>(unit->size());
        if (flags)
            *flags = type == H264_NAL_SEI ? GetSeiMessageFlags(payload, cursor) : 0;
        return unit->data();
    }
    return nullptr;
}

HRESULT InsertMispTimestamp(BYTE* seiPayload, const BYTE* seiEnd, const BYTE* dataEnd, const BYTE* payload28,
                            int capacity, int* dataLength)
{
    // Added in 64 bits, so a length near INT_MAX cannot overflow and slip past the check.
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), LONGLONG{*dataLength} + MISP_MESSAGE_SIZE > capacity);

    const BYTE* cursor = seiPayload;
    auto message = NextMessage(&cursor, seiEnd);
    // With types 0, 1 and 6 the loop stops at 6, and the new message goes before it. With 0 and 1
    // alone, the cursor is left behind the last one, in front of the trailing bits.
    while (message && message->type < SEI_USER_DATA_UNREGISTERED)
        message = NextMessage(&cursor, seiEnd);

    // Goes through the offset to get a writable pointer from a const one.
    BYTE* const place = seiPayload + ((message ? message->header : cursor) - seiPayload);
    // The ranges overlap, hence memmove. payload28 is read only afterwards, so it must not point
    // into the bytes that move.
    std::memmove(place + MISP_MESSAGE_SIZE, place, dataEnd - place);
    // Type and size are both below FF and take one byte each: 2 + 28 makes the 30 bytes of
    // MISP_MESSAGE_SIZE.
    place[0] = SEI_USER_DATA_UNREGISTERED;
    place[1] = MISP_PAYLOAD_SIZE;
    std::memcpy(place + 2, payload28, MISP_PAYLOAD_SIZE);
    *dataLength += MISP_MESSAGE_SIZE;
    return S_OK;
}
