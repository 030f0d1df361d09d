#pragma once

// What an RTSP session needs next. The engine has one state, and each pin has its own.
enum RTSPSTATE {
    RTSPSTATE_REOPENSOCKET = 0,
    RTSPSTATE_SEND_RTSP_DESCRIBE = 1,
    RTSPSTATE_SEND_RTSP_SETUP = 2,
    RTSPSTATE_SEND_RTSP_PLAY = 3,  // set up, or paused
    RTSPSTATE_RUNNING = 4,
    RTSPSTATE_NEEDSSTARTLOOP = 5,  // a name for traces only: neither the engine nor a pin is ever at it
};

const char* GetRtspStateName(int state);

// What the server's answer to a SETUP over UDP chose.
enum TRANSPORTTYPE {
    TRANSPORTTYPE_UNICAST = 0,
    TRANSPORTTYPE_MULTICAST = 1,
};
