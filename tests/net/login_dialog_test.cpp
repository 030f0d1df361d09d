// The login dialog, made from its resource and worked from another thread as a user would.
#include "rtsp/net/login_dialog.h"
#include "rtsp/net/login_dialog_ids.h"
#include "tests/net/channel_fixture.h"

namespace {

// Other tests show theirs on the same display.
HWND WaitForDialog()
{
    HWND dialog = nullptr;
    // Each search goes on from the window found last. When none is left, dialog is null again and
    // the next poll starts from the top. The window counts once it is visible, not while it is
    // still being set up.
    EXPECT_TRUE(PollUntil([&] {
        while ((dialog = FindWindowExW(nullptr, dialog, nullptr, L"Login Required"))) {
            DWORD process = 0;
            GetWindowThreadProcessId(dialog, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(dialog))
                return true;
        }
        return false;
    }));
    return dialog;
}

std::wstring ItemText(HWND dialog, int item)
{
    wchar_t text[1024] = {};
    GetDlgItemTextW(dialog, item, text, std::size(text));
    return text;
}

void FillIn(HWND dialog, const wchar_t* user, const wchar_t* password, int button)
{
    // Setting the text waits for the dialog's thread to take it, so both fields are filled before
    // the button's message, which is posted and does not wait for the dialog to close.
    SetDlgItemTextW(dialog, IDC_LOGIN_USERNAME, user);
    SetDlgItemTextW(dialog, IDC_LOGIN_PASSWORD, password);
    PostMessageW(dialog, WM_COMMAND, button, 0);
}

using LoginDialog = ChannelFixture;

TEST_F(LoginDialog, EnteredCredentialsAreSentAndCancelKeepsThem)
{
    // The %s is part of the realm and must appear in the prompt as it stands, which shows that the
    // realm is not used as a format.
    constexpr char REFUSAL[] = "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Gate %s\"\r\n\r\n";
    channel.m_bEnableSecurityUI = TRUE;
    auto result = Send(RTSPCMD_DESCRIBE);
    Serve(REFUSAL);

    HWND dialog = WaitForDialog();
    EXPECT_EQ(ItemText(dialog, IDC_LOGIN_PROMPT), L"The server Gate %s at 127.0.0.1 requires a username and password.");
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, IDC_LOGIN_PASSWORD), GWL_STYLE) & ES_PASSWORD);
    FillIn(dialog, L"admin", L"secret", IDOK);
    // This request already carries the entered credentials. Refusing it too brings the dialog up a
    // second time.
    EXPECT_TRUE(Serve(REFUSAL).ends_with("CSeq: 2\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n"));

    dialog = WaitForDialog();
    EXPECT_EQ(ItemText(dialog, IDC_LOGIN_USERNAME), L"admin");
    // The cancelled entries differ from the stored ones, so the checks below would notice if they
    // were taken over.
    FillIn(dialog, L"other", L"text", IDCANCEL);
    EXPECT_EQ(result.get(), S_FALSE);
    EXPECT_EQ(channel.m_nResponseCode, 401);
    EXPECT_EQ(channel.m_UserName.View(), "admin");
    EXPECT_EQ(channel.m_Password.View(), "secret");
}

TEST(LoginPrompt, IsBoundedOrTheCallers)
{
    const CTextBuffer realm(std::string(100'000, 'r').c_str(), nullptr);
    CTextBuffer user;
    CTextBuffer password;
    // The missing password buffer is reported before any dialog opens; a dialog would block this
    // thread, which is the one that has to answer it.
    EXPECT_EQ(ShowLoginDialog(0, &realm, &user, nullptr), E_POINTER);

    auto result = std::async(std::launch::async, ShowLoginDialog, 0x0A000005, &realm, &user, &password, nullptr);
    HWND dialog = WaitForDialog();
    // "The server " has 11 characters, so 244 of the realm fill the prompt up to 255, and the
    // address no longer fits.
    EXPECT_EQ(ItemText(dialog, IDC_LOGIN_PROMPT), L"The server " + std::wstring(244, 'r'));
    // The user name is cut to 255 characters as well, and an empty password is accepted.
    FillIn(dialog, std::wstring(300, 'u').c_str(), L"", IDOK);
    EXPECT_EQ(result.get(), S_OK);
    EXPECT_EQ(user.View(), std::string(255, 'u'));

    result = std::async(std::launch::async, ShowLoginDialogWithText, L"Who goes there?", &user, &password);
    dialog = WaitForDialog();
    EXPECT_EQ(ItemText(dialog, IDC_LOGIN_PROMPT), L"Who goes there?");
    // Closing the window counts as cancelling.
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(result.get(), S_FALSE);
}

// An application that gives up on the camera does not wait for the user: the abort closes the dialog, or keeps it from
// being shown, and stores nothing.
TEST(LoginPrompt, EndsWhenAborted)
{
    const CTextBuffer realm("Gate", nullptr);
    CTextBuffer user("kept", nullptr);
    CTextBuffer password;
    // The event is reset by hand, so it stays set for the last call of this test too.
    CAMEvent abort(TRUE);
    auto result = std::async(std::launch::async, ShowLoginDialog, 0x0A000005, &realm, &user, &password, abort.Get());
    HWND dialog = WaitForDialog();
    SetDlgItemTextW(dialog, IDC_LOGIN_USERNAME, L"typed");
    abort.Set();
    // The wait is bounded because get() alone would block for as long as the dialog stayed open.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), E_ABORT);
    EXPECT_EQ(user.View(), "kept");
    EXPECT_FALSE(IsWindow(dialog));

    // With the event already set, the call returns on this thread, where nobody could press a
    // button.
    EXPECT_EQ(ShowLoginDialog(0x0A000005, &realm, &user, &password, abort.Get()), E_ABORT);
}

}  // namespace
