// The example application, run as a user runs it.
#include "platform/handle.h"
#include "tests/support/player.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class Example : public testing::Test {
protected:
    ~Example() override
    {
        std::filesystem::remove(videoPath);
        std::filesystem::remove(outputPath);
    }

    // Gives the exit code.
    DWORD Dump(const std::string& url)
    {
        SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
        const UniqueHandle output(
            CreateFileW(outputPath.c_str(), GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = output.Get();
        std::wstring command = L"rtsp_dump.exe " + Widen(url) + L" \"" + videoPath.wstring() + L"\"";
        PROCESS_INFORMATION started{};
        EXPECT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started));
        const UniqueHandle process(started.hProcess), thread(started.hThread);

        DWORD exitCode = STILL_ACTIVE;
        if (WaitForSingleObject(process.Get(), DWORD(PATIENCE.count())) != WAIT_OBJECT_0)
            TerminateProcess(process.Get(), STILL_ACTIVE);
        GetExitCodeProcess(process.Get(), &exitCode);
        return exitCode;
    }

    bool Printed(std::string_view text) const { return Read(outputPath).find(text) != std::string::npos; }

    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    const std::filesystem::path videoPath =
        std::filesystem::temp_directory_path() / ("example" + std::to_string(GetCurrentProcessId()));
    const std::filesystem::path outputPath = videoPath.string() + ".txt";
};

}  // namespace

TEST_F(Example, ListsTheStreamsAndWritesTheVideo)
{
    ScriptedServer server({.tracks = {G711Track(), H264Track()}, .duration = 2});
    EXPECT_EQ(Dump(server.Url("Transport=TCP")), 0u);
    for (const char* line : {"auds 0x0007, 8000 Hz, 1 channel", "vids H264, 320 x 240", " s, 50 pictures"})
        EXPECT_TRUE(Printed(line)) << Read(outputPath);
    EXPECT_GT(Read(videoPath).size(), 50 * H264Track().frameSize);
}

TEST_F(Example, NamesAFailureOfTheOpenOrOfTheStart)
{
    ScriptedServer server;
    for (const auto& [method, name] : {std::pair{"PLAY", "RTSP_PLAY_FAILED"}, {"DESCRIBE", "RTSP_URL_NOT_FOUND"}}) {
        server.Intercept(method, [](Exchange& exchange) { exchange.Refuse(404); });
        EXPECT_EQ(Dump(server.Url()), 1u);
        EXPECT_TRUE(Printed(name)) << Read(outputPath);
    }
}
