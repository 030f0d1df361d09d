// The media type that describes one stream of a presentation to the rest of the module.
#pragma once

#include "rtsp/media/media_type.h"
#include "rtsp/sdp/media_desc.h"

// Fills a new type from the record; VFW_E_INVALID_MEDIA_TYPE when that describes no stream that we can deliver.
// For H.264, H.265 and MPEG-4 visual the picture size comes from the parameter sets, 0 x 0 when they cannot be read,
// and is written into the record too.
HRESULT CreateStreamMediaType(CMediaType* mt, CMediaDesc* desc);

// extra is the number of parameter-set bytes that follow the header.
void FillVideoInfoHeader(VIDEOINFOHEADER* vih, const CMediaDesc* desc, DWORD extra);

// The frame time inside a video format block; null for any other type.
REFERENCE_TIME* GetAvgTimePerFramePtr(const AM_MEDIA_TYPE* mt);
// That frame time, which may be 0; 1/30 s for a type without one.
REFERENCE_TIME GetAvgTimePerFrame(const AM_MEDIA_TYPE* mt);
