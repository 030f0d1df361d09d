// Video media types for the helper library's tests.
#pragma once

#include "dshowutil/pixel_format.h"
#include "rtsp/media/video_format.h"

#include <cstring>

// A type whose block is `size` bytes, zero but for a 40-byte bitmap header of the given size and depth.
inline CMediaType VideoTypeOf(const GUID& formatType, ULONG size, const GUID& subtype, LONG width, LONG height,
                              WORD bits, DWORD compression = BI_RGB)
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&formatType);
    memset(mt.AllocFormatBuffer(size), 0, size);
    BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&mt);
    *bmi = {sizeof(BITMAPINFOHEADER), width, height, 1, bits, compression, 0, 0, 0, 0, 0};
    return mt;
}

// A type made by CreateVideoMediaType; the test fails when that does.
inline CMediaType CreatedType(const GUID& formatType, int id, LONG width, LONG height)
{
    CMediaType mt;
    mt.SetFormatType(&formatType);
    const HRESULT hr = CreateVideoMediaType(&mt, GetPixelFormatSubtype(id), width, height, 400'000, id);
    if (FAILED(hr))
        mt.InitMediaType();
    return mt;
}

// The address of a temporary type, which lives until the end of the full expression.
inline const AM_MEDIA_TYPE* Ptr(const CMediaType& mt)
{
    return &mt;
}
