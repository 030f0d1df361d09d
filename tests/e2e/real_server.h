// The server and the decoder that scripts/with-server runs, and the clips that server/clips.py makes for them.
// Outside that script these functions throw, which fails the test.
#pragma once

#include "tests/support/player.h"

#include <gtest/gtest.h>

constexpr int VIDEO = 0;
constexpr int AUDIO = 1;
constexpr int CLIP_PICTURES = 50;
constexpr REFERENCE_TIME PICTURE_TIME = 40 * ONE_MILLISECOND;
constexpr REFERENCE_TIME LATENCY = 100 * ONE_MILLISECOND;

// The server is named by the variable that holds its port. The login is "user:password@".
std::string RealUrl(std::string_view path, const char* portVariable = "RTSP_TEST_PORT", std::string_view login = "");
// No value where there is no multicast server.
std::optional<std::string> MulticastUrl(std::string_view path);

Bytes ReadClip(std::string_view file);
Bytes Join(const std::vector<Sample>& samples, Bytes header = {});
Bytes CodecBytes(IMFMediaType* pType);

// Decodes a stream with FFmpeg, and gives each frame's number in the clip: -1 unless it is the same bit for bit.
std::vector<int> Decode(std::string_view format, const Bytes& stream, std::string_view clip);
// The same for checksums of decoded frames, each the MD5 of the frame's planes one after the other, as FFmpeg's
// framemd5 gives it.
std::vector<int> FrameNumbers(const std::vector<std::string>& checksums, std::string_view clip);
// first, first + 1, ...
std::vector<int> Sequence(int first, size_t count);

// Starts, and waits for the end of the presentation.
testing::AssertionResult PlayToEnd(Player* pPlayer);
// The first picture lies at that time, and each further one a picture's time later.
void ExpectPictureTimes(const std::vector<Sample>& samples, REFERENCE_TIME first);
// Plays a URL of the "h264" clip, and checks every picture and every frame of its sound.
void ExpectH264ClipPlays(const std::string& url);

// Checks a media type's two GUIDs, which are made from four-character codes or format tags.
void ExpectTypes(IMFMediaType* pType, std::string_view majorType, DWORD subtype);
DWORD Code(std::string_view fourCharacters);
// 0 for an attribute that is missing.
UINT32 GetNumber(IMFMediaType* pType, REFGUID key);
std::pair<UINT32, UINT32> GetPair(IMFMediaType* pType, REFGUID key);
