// Names for the failures that an application meets most often.
#pragma once

#include <windows.h>

#include <mferror.h>

#include <string>

// Turns a failure code into one line of text for the user. A table of frequent codes is searched
// first, then the system's own messages, and a fixed text answers when both know nothing.
inline std::string DescribeError(HRESULT hr)
{
    // The codes are unsigned because values from 0x80000000 up do not fit a signed HRESULT inside
    // braces without a narrowing error.
    constexpr struct {
        DWORD code;
        const char* text;
    } KNOWN_ERRORS[] = {
        {0x80050030, "VXMM_E_RTSP_PARSING_STREAM: the server's data cannot be read"},
        {0x80050031, "VXMM_E_RTSP_DESCRIBE_FAILED: the server does not describe the presentation"},
        {0x80050032, "VXMM_E_RTSP_SETUP_FAILED: the server does not set a stream up"},
        {0x80050033, "VXMM_E_RTSP_PLAY_FAILED: the server does not play"},
        {0x80050036, "VXMM_E_RTSP_OPTIONS_FAILED: the server refuses OPTIONS"},
        {0x80050037, "VXMM_E_RTSP_UNAUTHORIZED: the user name or the password is missing or wrong"},
        {0x80050039, "VXMM_E_RTSP_URL_NOT_FOUND: the server has nothing at this path"},
        {0x8005003A, "VXMM_E_RTSP_BAD_MEDIATYPE: a stream's format is not supported"},
        {0x8005003B, "VXMM_E_BAD_MULTICAST_ADDRESS: the multicast group cannot be used"},
        {0x8005003C, "VXMM_E_BAD_URL_OPTION: an option in the URL is wrong"},
        {0x8005003D, "VXMM_E_BAD_INTERLEAVE_OPTION: the server names no usable interleaved channels"},
        {0x8005003E, "VXMM_E_HTTP_GET_FAILED: the server refuses the HTTP tunnel"},
        {0x8005003F, "VXMM_E_SERVER_NOT_RESPONDING: the server does not answer"},
        {0x80072746, "WSAECONNRESET: the server closed the connection"},
        {0x8007274C, "WSAETIMEDOUT: the server did not answer in time"},
        {0x8007274D, "WSAECONNREFUSED: no server listens at this address and port"},
        {0x80072AF9, "WSAHOST_NOT_FOUND: the host is unknown"},
        {DWORD(MF_E_UNSUPPORTED_SCHEME), "MF_E_UNSUPPORTED_SCHEME: is NMMFRTSPSrc.dll registered in this width?"},
    };
    for (const auto& error : KNOWN_ERRORS) {
        if (error.code == static_cast<DWORD>(hr))
            return error.text;
    }

    char text[256];
    // No arguments are passed for placeholders such as %1, so inserts must be ignored. The width
    // mask drops the message's own line breaks and keeps the text on one line.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    // The call returns the number of characters written, and 0 when there is no message or it
    // exceeds the buffer; text is read only after a success.
    return FormatMessageA(flags, nullptr, hr, 0, text, sizeof(text), nullptr) ? text : "unknown error";
}
