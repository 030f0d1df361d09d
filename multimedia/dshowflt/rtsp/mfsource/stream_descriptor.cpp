/*
 * Turns a DirectShow media type into a Media Foundation stream descriptor, and selects a stream of
 * a presentation by its major type. CreateStreamDescriptor builds each media type through
 * ConvertType and asks IsN264DecoderInstalled only for their order. The functions share no state,
 * and a failed call's HRESULT goes back to the caller, except in the decoder check.
 */
#include "rtsp/mfsource/stream_descriptor.h"

#include "platform/com_ptr.h"

#include <span>

namespace {

bool IsN264DecoderInstalled()
{
    const MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MEDIASUBTYPE_N264};
    IMFActivate** decoders = nullptr;
    UINT32 count = 0;
    // A failed enumeration counts as no decoder, so H.264 then keeps its own subtype first.
    if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_DECODER, MFT_ENUM_FLAG_ALL, &input, nullptr, &decoders, &count)))
        return false;
    // The caller owns both the array and a reference to each entry. Each temporary ComPtr in the
    // loop releases one entry, while this holder keeps the array allocated until the function
    // returns.
    const UniqueTaskMem<IMFActivate*> array(decoders);
    for (IMFActivate* decoder : std::span(decoders, count))
        ComPtr<IMFActivate>::Adopt(decoder);
    return count > 0;
}

// The type comes by value so that its subtype can change; its format block is only borrowed.
HRESULT ConvertType(AM_MEDIA_TYPE type, REFGUID subtype, ComPtr<IMFMediaType>* converted)
{
    type.subtype = subtype;
    RETURN_IF_FAILED(MFCreateMediaType(converted->Put()));
    return InitMediaTypeFromAMMediaType(converted->Get(), type);
}

HRESULT GetMajorType(IMFPresentationDescriptor* presentation, DWORD index, GUID* majorType)
{
    BOOL bSelected = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    RETURN_IF_FAILED(presentation->GetStreamDescriptorByIndex(index, &bSelected, stream.Put()));
    ComPtr<IMFMediaTypeHandler> handler;
    RETURN_IF_FAILED(stream->GetMediaTypeHandler(handler.Put()));
    return handler->GetMajorType(majorType);
}

}  // namespace

HRESULT CreateStreamDescriptor(const AM_MEDIA_TYPE& type, DWORD id, IMFStreamDescriptor** descriptor)
{
    ComPtr<IMFMediaType> standard;
    RETURN_IF_FAILED(ConvertType(type, type.subtype, &standard));
    if (type.majortype != MEDIATYPE_Video || type.subtype != MFVideoFormat_H264) {
        IMFMediaType* only = standard.Get();
        return MFCreateStreamDescriptor(id, 1, &only, descriptor);
    }

    ComPtr<IMFMediaType> n264;
    RETURN_IF_FAILED(ConvertType(type, MEDIASUBTYPE_N264, &n264));
    IMFMediaType* both[] = {standard.Get(), n264.Get()};
    // Only the order changes: {H264, N264} becomes {N264, H264}, so a client can still pick
    // either.
    if (IsN264DecoderInstalled())
        std::swap(both[0], both[1]);
    return MFCreateStreamDescriptor(id, std::size(both), both, descriptor);
}

HRESULT SelectFirstStream(IMFPresentationDescriptor* presentation, REFGUID majorType)
{
    DWORD count = 0;
    RETURN_IF_FAILED(presentation->GetStreamDescriptorCount(&count));
    for (DWORD i = 0; i < count; ++i) {
        GUID streamType = GUID_NULL;
        // A stream whose type can't be read ends the search, even if a later one would match.
        RETURN_IF_FAILED(GetMajorType(presentation, i, &streamType));
        if (streamType == majorType)
            return presentation->SelectStream(i);
    }
    return S_OK;
}
