#include "rtsp/session/rtsp_state.h"

#include <cstdio>
#include <iterator>

const char* GetRtspStateName(int state)
{
    static constexpr const char* NAMES[] = {
        "RTSPSTATE_REOPENSOCKET",    "RTSPSTATE_SEND_RTSP_DESCRIBE",
        "RTSPSTATE_SEND_RTSP_SETUP", "RTSPSTATE_SEND_RTSP_PLAY",
        "RTSPSTATE_RUNNING",         "RTSPSTATE_NEEDSSTARTLOOP",
    };
    if (state >= 0 && state < std::ssize(NAMES))
        return NAMES[state];

    static char unknown[50];
    std::snprintf(unknown, sizeof(unknown), "Unknown RTSP State=%d", state);
    return unknown;
}
