// The example application. It runs inside the test, since under QEMU a 32-bit program cannot start another.
#include "tests/support/player.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <filesystem>

// Its wmain, renamed by the build.
int RunExample(int argc, wchar_t** argv);

namespace {

class Example : public testing::Test {
protected:
    ~Example() override { std::filesystem::remove(videoPath); }

    // Gives the exit code.
    int Dump(const std::string& url)
    {
        std::wstring arguments[] = {L"rtsp_dump", Widen(url), videoPath};
        wchar_t* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data()};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int exitCode = RunExample(std::size(argv), argv);
        output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        return exitCode;
    }

    bool Printed(std::string_view text) const { return output.find(text) != std::string::npos; }

    const std::filesystem::path videoPath =
        std::filesystem::temp_directory_path() / ("example" + std::to_string(GetCurrentProcessId()));
    std::string output;
};

}  // namespace

TEST_F(Example, ListsTheStreamsAndWritesTheVideo)
{
    ScriptedServer server({.tracks = {G711Track(), H264Track()}, .duration = 2});
    EXPECT_EQ(Dump(server.Url("Transport=TCP")), 0);
    for (const char* line : {"auds 0x0007, 8000 Hz, 1 channel", "vids H264, 320 x 240", " s, 50 pictures"})
        EXPECT_TRUE(Printed(line)) << output;
    EXPECT_GT(std::filesystem::file_size(videoPath), 50 * H264Track().frameSize);
}

TEST_F(Example, NamesAFailureOfTheOpenOrOfTheStart)
{
    ScriptedServer server;
    for (const auto& [method, name] : {std::pair{"PLAY", "RTSP_PLAY_FAILED"}, {"DESCRIBE", "RTSP_URL_NOT_FOUND"}}) {
        server.Intercept(method, [](Exchange& exchange) { exchange.Refuse(404); });
        EXPECT_EQ(Dump(server.Url()), 1);
        EXPECT_TRUE(Printed(name)) << output;
    }
}
