/*
 * Turns the name of an encoding and a line of format parameters into fields of a CMediaDesc.
 * ReadEncoding looks the name up in a table of prefixes, and the function in the matching row
 * reads the rates behind it. ReadFormatParameters passes the line through every reader, whatever
 * the format is. The readers of parameter sets replace those in the record only if their own key
 * is present, so a line without one keeps the earlier sets.
 */
#include "rtsp/sdp/sdp_format.h"

#include "common/base64.h"
#include "common/buffer.h"
#include "common/byte_reader.h"
#include "common/text_scan.h"
#include "common/trace.h"
#include "rtsp/sdp/sdp_reader.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int DEFAULT_G726_RATE = 8000;
constexpr int DEFAULT_KLV_CLOCK = 90000;

// Each of these reads what follows the name of an encoding.

void ReadClockRate(CMediaDesc* media, std::string_view rest)
{
    // Without a slash the clock rate keeps its value. For "H264/90000" the rest is "/90000", which
    // gives 90000.
    if (const auto rate = TextAfter(rest, "/"))
        media->m_nClockRate = ParseInt(*rate);
}

// "rate" or "rate/channels".
void ReadRateAndChannels(CMediaDesc* media, std::string_view rest)
{
    if (StartsWithDigit(rest)) {
        media->m_nClockRate = media->m_nSampleRate = ParseInt(rest);
        const auto channels = TextAfter(rest, "/");
        media->m_nChannels = channels ? ParseInt(*channels) : 1;
        // Drops the rate that has just been read. Otherwise ReadClockRate would find the slash in
        // "8000/2" and make 2 the clock rate.
        rest = channels.value_or("");
    }
    ReadClockRate(media, rest);
}

std::string_view SkipSeparator(std::string_view rest)
{
    // substr(1) on an empty view would throw, so an empty rest stays empty.
    return rest.substr(rest.empty() ? 0 : 1);
}

void ReadAmrRates(CMediaDesc* media, std::string_view rest)
{
    ReadRateAndChannels(media, SkipSeparator(rest));
}

void ReadMpeg4GenericRates(CMediaDesc* media, std::string_view rest)
{
    // The stream type has to be set before ReadEncoding runs, because only audio has a channel
    // count behind its rate.
    if (media->m_nStreamType == STREAMTYPE_AUDIO)
        ReadRateAndChannels(media, SkipSeparator(rest));
    else
        ReadClockRate(media, rest);
}

// "kilobits/rate".
void ReadG726Rates(CMediaDesc* media, std::string_view rest)
{
    if (!StartsWithDigit(rest))
        return ReadClockRate(media, rest);
    // For "G726-32/8000" the rest is "32/8000": 32 kilobits become a bit rate of 32000, and 8000
    // is both clock and sample rate.
    const auto rate = TextAfter(rest, "/");
    media->m_nBitRate = ParseBitRate(rest);
    media->m_nClockRate = media->m_nSampleRate = rate ? ParseInt(*rate) : DEFAULT_G726_RATE;
    media->m_nChannels = 1;
}

void ReadKlvClock(CMediaDesc* media, std::string_view rest)
{
    const std::string_view clock = SkipSeparator(rest);
    // Sets m_nKlvClock alone; m_nClockRate is not changed for this encoding.
    media->m_nKlvClock = StartsWithDigit(clock) ? ParseInt(clock) : DEFAULT_KLV_CLOCK;
}

struct Encoding {
    std::string_view prefix;
    DWORD format;
    void (*readRest)(CMediaDesc* media, std::string_view rest);
};

// The first matching row wins, and case counts, hence the two spellings of one name. No prefix
// here begins another; a new one that extends an existing prefix has to stand before it. Where a
// prefix ends in a slash or dash, its reader starts directly at the digits.
constexpr Encoding ENCODINGS[] = {
    {"H264", FORMAT_CODE_H264, ReadClockRate},
    {"H265", FORMAT_CODE_H265, ReadClockRate},
    {"MP4V", FORMAT_CODE_MP4V, ReadClockRate},
    {"MJPEG", FORMAT_CODE_JPEG, ReadClockRate},
    {"JPEG", FORMAT_CODE_JPEG, ReadClockRate},
    {"mpeg4-generic", FORMAT_TAG_AAC, ReadMpeg4GenericRates},
    {"MPEG4-GENERIC", FORMAT_TAG_AAC, ReadMpeg4GenericRates},
    {"G726-", FORMAT_TAG_G726, ReadG726Rates},
    {"smpte336m", FORMAT_CODE_KLV, ReadKlvClock},
    {"AMR", FORMAT_TAG_AMR, ReadAmrRates},
    {"PCMA/", FORMAT_TAG_ALAW, ReadRateAndChannels},
    {"PCMU/", FORMAT_TAG_MULAW, ReadRateAndChannels},
};

// Padded with spaces, so that a short name cannot pass for a WAVE format tag.
DWORD NameToFourCC(std::string_view name)
{
    // copy writes at most four characters and no terminator, so a shorter name leaves the spaces
    // behind it and the final zero in place.
    char code[] = "    ";
    name.copy(code, 4);
    return FourCC(code);
}

// The value behind "name=" where the name stands as a whole parameter, at the start or behind a separator, so that
// "sizelength=" inside "auxiliarydatasizelength=" or "mode=" inside "packetization-mode=" is not taken for it.
std::optional<std::string_view> FindParameter(std::string_view parameters, std::string_view nameAndEquals)
{
    // A hit inside a longer name is skipped and the search goes on one character later: in
    // "packetization-mode=1;mode=AAC-hbr" the second hit counts. The result runs to the end of the
    // line, so a caller that wants text has to cut it at the semicolon.
    for (size_t at = parameters.find(nameAndEquals); at != std::string_view::npos;
         at = parameters.find(nameAndEquals, at + 1)) {
        if (at == 0 || Contains("; \t", parameters.substr(at - 1, 1)))
            return parameters.substr(at + nameAndEquals.size());
    }
    return std::nullopt;
}

// 0 for a parameter that is absent.
int ReadIntParameter(std::string_view parameters, std::string_view nameAndEquals)
{
    return ParseInt(FindParameter(parameters, nameAndEquals).value_or(""));
}

struct NumberParameter {
    std::string_view name;
    int CMediaDesc::*field;
};

// Names are in lower case because they are looked up in a lower-case copy of the line.
constexpr NumberParameter AU_HEADER_PARAMETERS[] = {
    {"sizelength=", &CMediaDesc::m_nSizeLength},
    {"indexlength=", &CMediaDesc::m_nIndexLength},
    {"indexdeltalength=", &CMediaDesc::m_nIndexDeltaLength},
    {"ctsdeltalength=", &CMediaDesc::m_nCtsDeltaLength},
    {"dtsdeltalength=", &CMediaDesc::m_nDtsDeltaLength},
    {"randomaccessindication=", &CMediaDesc::m_nRandomAccessIndication},
    {"auxiliarydatasizelength=", &CMediaDesc::m_nAuxiliaryDataSizeLength},
};

// The parameters whose names may come in any case. An absent one becomes 0.
HRESULT ReadNumberParameters(CMediaDesc* media, std::string_view parameters)
{
    // Works on a copy because the other readers need the line as it came: Base64 text changes its
    // meaning with its case.
    CBuffer copy;
    RETURN_IF_FAILED(copy.Set(parameters.data(), static_cast<int>(parameters.size())));
    for (BYTE& ch : copy.Bytes()) {
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
    }
    const std::string_view lowerCase(reinterpret_cast<const char*>(copy.Data()), parameters.size());

    // Cleared first, so that the flag speaks for this line alone and not for an earlier one. One
    // nonzero length, such as "sizelength=13", is enough to set it.
    media->m_bHasAuHeaders = FALSE;
    for (const auto& [name, field] : AU_HEADER_PARAMETERS) {
        media->*field = ReadIntParameter(lowerCase, name);
        media->m_bHasAuHeaders |= media->*field != 0;
    }
    // A line without a size overwrites one that the record already had with 0, and HasPictureSize
    // then says no.
    media->m_nWidth = ReadIntParameter(lowerCase, "width=");
    media->m_nHeight = ReadIntParameter(lowerCase, "height=");
    media->m_bOctetAligned = ReadIntParameter(lowerCase, "octet-align=") == 1;
    media->m_bAmrFramesRearranged = ReadIntParameter(lowerCase, "crc=") == 1 ||
                                    ReadIntParameter(lowerCase, "robust-sorting=") == 1 ||
                                    ReadIntParameter(lowerCase, "interleaving=") > 0;
    return S_OK;
}

// RFC 6184 section 8.1.
HRESULT ReadH264Sets(CMediaDesc* media, std::string_view parameters)
{
    const auto value = FindParameter(parameters, "sprop-parameter-sets=");
    if (!value)
        return S_OK;
    // Happens only after the key was found, and before decoding, so sets from an earlier line are
    // not mixed with the new ones.
    media->DiscardParameterSets();
    return DecodeParameterSets(media, TextBefore(*value, ";"), "\nParameter data: ");
}

// RFC 7798 section 7.1. The sets are kept in decoding order, whatever their order in the line.
HRESULT ReadH265Sets(CMediaDesc* media, std::string_view parameters)
{
    constexpr std::string_view KEYS[] = {"sprop-vps=", "sprop-sps=", "sprop-pps=", "sprop-sei="};
    // The old sets go once, before the loop. Discarding them for each key would lose the VPS as
    // soon as the SPS is read.
    if (std::ranges::any_of(KEYS, [&](std::string_view key) { return FindParameter(parameters, key).has_value(); }))
        media->DiscardParameterSets();
    for (const std::string_view key : KEYS) {
        if (const auto value = FindParameter(parameters, key))
            RETURN_IF_FAILED(DecodeParameterSets(media, TextBefore(*value, ";"), "\nParameter data :"));
    }
    return S_OK;
}

// RFC 3640 section 4.1 and RFC 6416 section 7.1.
HRESULT ReadMpeg4Config(CMediaDesc* media, std::string_view parameters)
{
    const auto hex = FindParameter(parameters, "config=");
    if (!hex)
        return S_OK;
    CBuffer bytes;
    // hex reaches to the end of the line, so half its length is an upper bound for the bytes. The
    // extra one keeps the request above 0 when nothing follows "config=".
    RETURN_HR_IF(E_OUTOFMEMORY, !bytes.Reserve(static_cast<int>(hex->size() / 2 + 1)));
    DWORD count = 0;
    // Stops at the first character that is no digit: "config=1210;mode=AAC-hbr" gives the two
    // bytes 0x12 and 0x10.
    HexToBytes(hex->data(), hex->data() + hex->size(), &count, bytes.Data());
    media->DiscardParameterSets();
    return media->AppendParameterSet({bytes.Data(), count});
}

}  // namespace

void ReadEncoding(CMediaDesc* media, std::string_view encoding)
{
    for (const auto& [prefix, format, readRest] : ENCODINGS) {
        if (encoding.starts_with(prefix)) {
            media->m_dwFormat = format;
            return readRest(media, encoding.substr(prefix.size()));
        }
    }
    Trace("\nRTPSrc::ParseContent: Unknown compression: %.*s", static_cast<int>(encoding.size()), encoding.data());
    // An unknown name is no error. "VP8/90000" gets the code "VP8/", and its clock rate is still
    // read from behind the slash.
    media->m_dwFormat = NameToFourCC(encoding);
    ReadClockRate(media, encoding);
}

HRESULT ReadFormatParameters(CMediaDesc* media, std::string_view parameters)
{
    RETURN_IF_FAILED(ReadNumberParameters(media, parameters));
    RETURN_IF_FAILED(ReadH264Sets(media, parameters));
    RETURN_IF_FAILED(ReadH265Sets(media, parameters));
    RETURN_IF_FAILED(ReadMpeg4Config(media, parameters));

    const std::string_view bitRate = FindParameter(parameters, "bitrate=").value_or("");
    // Without a number here the bit rate stays as it was, for example the one that ReadG726Rates
    // took from the name.
    if (StartsWithDigit(bitRate))
        media->m_nBitRate = ParseBitRate(bitRate);

    // Any other mode, or none, leaves m_nAacMode unchanged.
    const std::string_view mode = FindParameter(parameters, "mode=").value_or("");
    if (mode.starts_with("AAC-hbr"))
        media->m_nAacMode = AACMODE_HBR;
    else if (mode.starts_with("AAC-lbr"))
        media->m_nAacMode = AACMODE_LBR;
    return S_OK;
}

HRESULT DecodeParameterSets(CMediaDesc* media, std::string_view list, const char* traceTitle)
{
    // After the last item TextAfter finds no comma, and the empty list ends the loop.
    for (; !list.empty(); list = TextAfter(list, ",").value_or("")) {
        const std::string_view item = TextBefore(list, ",");
        CVXBase64Encoder decoder;
        // No output buffer is passed; the bytes are read from the decoder itself through Data().
        const int length =
            decoder.Decode(reinterpret_cast<const BYTE*>(item.data()), static_cast<int>(item.size()), nullptr, 0);
        // Empty items, as between two commas, and items that do not decode are skipped and do not
        // count towards the limit.
        if (length < 1)
            continue;
        // The limit holds for the whole record, so the four H.265 keys share it. Sets added before
        // the failure stay in the record.
        RETURN_HR_IF(E_FAIL, media->m_nParameterSets >= MAX_SDP_PARAMETER_SETS);
        TraceHex(traceTitle, decoder.Data(), length);
        RETURN_IF_FAILED(media->AppendParameterSet(AsBytes(decoder.Data(), length)));
    }
    return S_OK;
}

int ParseBitRate(std::string_view text)
{
    const int rate = ParseInt(text);
    // A value from 1 to 999 is taken as kilobits: 32 becomes 32000, while 64000 stays as it is,
    // and so do 0 and negative values.
    return rate > 0 && rate < 1000 ? rate * 1000 : rate;
}
