// What the scripted server offers: tracks of numbered synthetic frames that can be checked where they arrive.
#pragma once

#include "tests/support/basics.h"

#include <optional>
#include <span>
#include <string>

constexpr int SYNTHETIC_WIDTH = 320;
constexpr int SYNTHETIC_HEIGHT = 240;

struct Track {
    enum class Content { Pictures, Audio, None };

    Content content = Content::None;
    std::string media;  // its section of the SDP, without the control attribute
    int payloadType = 96;
    int clockRate = 90000;
    int frameRate = 25;    // frame n lies at n / frameRate seconds
    size_t frameSize = 0;  // bytes; a picture's NAL unit
    int keyInterval = 1;   // every so many frames is a key frame
    bool parameterSetsInBand = false;
    DWORD ssrc = 0x0D0E0A0D;
    WORD firstSequence = 65500;  // wraps early in every test
    DWORD firstTimestamp = 0;    // at position 0
};

struct PictureOptions {
    size_t size = 2000;  // at least 32; one that does not fit a packet of 1,400 bytes goes as FU-A
    int rate = 25;
    int keyInterval = 5;
    bool parameterSetsInBand = false;  // before every key picture instead of in the SDP: the client has to probe
};

Track H264Track(const PictureOptions& options = {});
// Mu-law, in blocks of 40 ms.
Track G711Track();
// The server describes it and sets it up, but sends only what the test gives it. Each line ends in CR LF.
Track SilentTrack(std::string media, int payloadType = 96, int clockRate = 90000);

struct Presentation {
    std::vector<Track> tracks = {H264Track()};
    double duration = 0;            // seconds; with one it is seekable and ends with a BYE, without it is live
    int sessionTimeout = 60;        // seconds that SETUP announces; 0 announces none
    bool sessionsExpire = false;    // a session ends when no request has named it for that long
    bool paced = true;              // false: nothing is sent but by hand
    std::string sessionLines = "";  // more lines for the SDP's session section

    // Track n has the control attribute "trackID=n".
    std::string Sdp() const;
};

// The RTP payloads of a track's frame, in order.
std::vector<Bytes> FramePayloads(const Track& track, int number);

// The number of the synthetic picture or audio block in a sample; no value unless every byte of it is right.
std::optional<int> FrameNumber(std::span<const BYTE> sample);
