#pragma once

#include "rtsp/media/stream_info.h"

#include <cstdio>
#include <string>

// A record as one line, to compare with a literal; "none" for one that was never filled.
inline std::string Summarise(const H264StreamInfo& info)
{
    if (!info.bValid)
        return "none";
    char head[100];
    std::snprintf(head, sizeof head, "%dx%d %.2f/s profile %d level %d", info.nWidth, info.nHeight, info.dFrameRate,
                  info.nProfile, info.nLevel);
    std::string text = head;
    if (info.nLumaBitDepth != 0)
        text += " bits " + std::to_string(info.nLumaBitDepth) + "/" + std::to_string(info.nChromaBitDepth);
    if (info.bSarPresent)
        text += " sar " + std::to_string(info.nSarWidth) + ":" + std::to_string(info.nSarHeight);
    return info.bInterlaced ? text + " interlaced" : text;
}
