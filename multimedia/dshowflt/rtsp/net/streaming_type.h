// How the media of a session travels.
#pragma once

enum STREAMINGTYPE : int {
    STREAMINGTYPE_UDP = 0,   // in datagrams, unicast or multicast
    STREAMINGTYPE_TCP = 1,   // interleaved in the RTSP connection
    STREAMINGTYPE_HTTP = 2,  // interleaved in the GET connection of an HTTP tunnel
};
