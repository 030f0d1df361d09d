// What "Trace=1" leaves in the trace file.
#include "tests/session/session_test.h"
#include "tests/support/process_census.h"

#include <fstream>
#include <sstream>

namespace {

// Plays a session that needs a login with tracing on, then searches the trace file for the
// password and for the tail of the Authorization header. The search covers the plain text and
// everything in it that decodes as Base64, because a tunnel over HTTP wraps whole requests that
// way. The file is read after the player is gone and the module has unloaded, so that it reaches
// to the very end.
constexpr char TRACE_PATH[] = "c:\\NorvelTrace.txt";

struct Login {
    const char* name;
    const char* transport;
    const char* challenge;
};

class TraceFile : public testing::TestWithParam<Login> {};

// Each run of Base64 in the text, decoded from each of the places where a group could begin.
std::string DecodeAnyBase64(const std::string& text)
{
    std::string decoded;
    std::string run;
    // The added space ends the last run. Line ends do not end one, since long Base64 may be
    // wrapped.
    for (const char ch : text + ' ') {
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/') {
            run += ch;
        } else if (ch != '\r' && ch != '\n') {
            for (size_t skip = 0; skip < std::min<size_t>(4, run.size()); ++skip) {
                // The three extra letters fill up a last group of one to three characters, so the
                // tail of a secret is decoded too.
                std::string input = run.substr(skip) + "AAA";
                decoded += TakeBase64(&input);
            }
            run.clear();
        }
    }
    return decoded;
}

TEST_P(TraceFile, HoldsTheSessionButNoCredential)
{
    // Text left from an earlier run could satisfy or fail the checks below.
    DeleteFileA(TRACE_PATH);
    ScriptedServer server;
    server.Intercept("", [](Exchange& exchange) {
        if (exchange.request.Header("Authorization").empty())
            exchange.Refuse(401, std::string("WWW-Authenticate: ") + GetParam().challenge + "\r\n");
    });
    {
        Player player;
        ASSERT_TRUE(
            Plays(&player, server.Url(std::string("Trace=1&Transport=") + GetParam().transport, "ann:t0pS3cret")));
        ASSERT_TRUE(Flows(player, VIDEO));
    }
    ASSERT_TRUE(PollUntil(TryUnloadModule));

    std::ostringstream file;
    file << std::ifstream(TRACE_PATH, std::ios::binary).rdbuf();
    const std::string trace = file.str();
    EXPECT_TRUE(Has(trace, "RTSPSrc::Load(rtsp://ann:"));
    EXPECT_TRUE(Has(trace, "TEARDOWN rtsp://"));
    // The destructor's line proves that the trace covers the whole life of the source.
    EXPECT_TRUE(Has(trace, "CNRtspSrc::~CNRtspSrc"));

    const std::string authorization = server.Requests("PLAY").at(0).Header("Authorization");
    // For Basic these are the last 16 of the 20 Base64 characters of name and password.
    const std::string proof = authorization.substr(authorization.size() - 16);
    const std::string decoded = DecodeAnyBase64(trace);
    for (const std::string& secret : {std::string("t0pS3cret"), proof}) {
        EXPECT_FALSE(Has(trace, secret)) << secret;
        EXPECT_FALSE(Has(decoded, secret)) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(Login, TraceFile,
                         testing::Values(Login{"Basic", "unicast", "Basic realm=\"r\""},
                                         Login{"Digest", "TCP", "Digest realm=\"r\", nonce=\"n\""},
                                         Login{"Tunnel", "HTTP", "Basic realm=\"r\""}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
