// The requests that drive the receiving threads. A request that starts a loop is answered before the loop runs; the
// next request on the same channel ends the loop.
#pragma once

#include "platform/win.h"

// For a thread that reads a socket: a stream's receive thread, or the reader of the RTSP connection.
enum : DWORD {
    RECVCMD_CONNECT = 0,
    RECVCMD_READ = 1,
    RECVCMD_STOP = 2,
    RECVCMD_FLUSH = 3,
    RECVCMD_UDPHOLEPUNCH = 4,
    RECVCMD_EXIT = 5,
};

// For a stream's processing thread, on the second channel.
enum : DWORD {
    LOOPCMD_START = 0,
    LOOPCMD_STOP = 1,
    LOOPCMD_EXIT = 2,
};

// For a stream's RTCP thread.
enum : DWORD {
    RTCPTHREADCMD_START = 0,      // RTCP comes in on a UDP socket
    RTCPTHREADCMD_STARTWAIT = 1,  // RTCP comes interleaved in the RTSP connection
    RTCPTHREADCMD_STOP = 2,
    RTCPTHREADCMD_EXIT = 3,
};
