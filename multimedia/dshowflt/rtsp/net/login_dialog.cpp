#include "rtsp/net/login_dialog.h"

#include "rtsp/net/login_dialog_ids.h"

#include <array>
#include <cstdio>

// The linker's name for the start of the DLL or program that this code is in.
extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier): the name is the linker's

namespace {

constexpr int MAX_TEXT_LENGTH = 255;
// How often the dialog looks at its abort event: its modal loop waits for messages alone.
constexpr UINT_PTR ABORT_TIMER = 1;
constexpr UINT ABORT_POLL_MS = 100;
using DialogText = std::array<wchar_t, MAX_TEXT_LENGTH + 1>;

struct LoginParameters {
    CTextBuffer* user = nullptr;
    CTextBuffer* password = nullptr;
    DWORD serverAddress = 0;
    const CTextBuffer* realm = nullptr;
    HRESULT result = E_FAIL;
    const wchar_t* prompt = nullptr;  // null for the template's
    HANDLE hAbort = nullptr;
};

// Cuts what does not fit.
DialogText ToDialogText(const CTextBuffer* pText)
{
    DialogText wide = {};
    const std::string_view text = pText ? pText->View().substr(0, MAX_TEXT_LENGTH) : "";
    MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), MAX_TEXT_LENGTH);
    return wide;
}

DialogText GetItemText(HWND dialog, int item)
{
    DialogText text = {};
    GetDlgItemTextW(dialog, item, text.data(), static_cast<int>(text.size()));
    return text;
}

DialogText FormatPrompt(HWND dialog, const LoginParameters& parameters)
{
    const DWORD address = parameters.serverAddress;
    DialogText dotted = {};
    _snwprintf(dotted.data(), MAX_TEXT_LENGTH, L"%u.%u.%u.%u", address >> 24, address >> 16 & 255, address >> 8 & 255,
               address & 255);

    DialogText prompt = {};
    _snwprintf(prompt.data(), MAX_TEXT_LENGTH, GetItemText(dialog, IDC_LOGIN_PROMPT).data(),
               ToDialogText(parameters.realm).data(), dotted.data());
    return prompt;
}

void FillDialog(HWND dialog, const LoginParameters& parameters)
{
    SetDlgItemTextW(dialog, IDC_LOGIN_PROMPT,
                    parameters.prompt ? parameters.prompt : FormatPrompt(dialog, parameters).data());
    SetDlgItemTextW(dialog, IDC_LOGIN_USERNAME, ToDialogText(parameters.user).data());
    SetDlgItemTextW(dialog, IDC_LOGIN_PASSWORD, ToDialogText(parameters.password).data());
    SendDlgItemMessageW(dialog, IDC_LOGIN_USERNAME, EM_SETSEL, 0, -1);
    SetFocus(GetDlgItem(dialog, IDC_LOGIN_USERNAME));
}

HRESULT ReadItem(HWND dialog, int item, CTextBuffer* pText)
{
    constexpr int MAX_BYTES_PER_CHARACTER = 4;
    char text[MAX_TEXT_LENGTH * MAX_BYTES_PER_CHARACTER + 1];
    RETURN_HR_IF(E_FAIL, !WideCharToMultiByte(CP_THREAD_ACP, 0, GetItemText(dialog, item).data(), -1, text, sizeof text,
                                              nullptr, nullptr));
    return pText->AssignString(text);
}

HRESULT ReadCredentials(HWND dialog, const LoginParameters& parameters)
{
    RETURN_IF_FAILED(ReadItem(dialog, IDC_LOGIN_USERNAME, parameters.user));
    return ReadItem(dialog, IDC_LOGIN_PASSWORD, parameters.password);
}

// Answers FALSE throughout; to WM_INITDIALOG that says that the focus has been set.
INT_PTR CALLBACK LoginDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        const auto& parameters = *reinterpret_cast<LoginParameters*>(lParam);
        FillDialog(dialog, parameters);
        if (parameters.hAbort)
            SetTimer(dialog, ABORT_TIMER, ABORT_POLL_MS, nullptr);
    } else if (message == WM_TIMER && wParam == ABORT_TIMER) {
        auto* pParameters = reinterpret_cast<LoginParameters*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (pParameters && WaitForSingleObject(pParameters->hAbort, 0) == WAIT_OBJECT_0) {
            pParameters->result = E_ABORT;
            EndDialog(dialog, TRUE);
        }
    } else if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        auto* pParameters = reinterpret_cast<LoginParameters*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (pParameters)
            pParameters->result = LOWORD(wParam) == IDOK ? ReadCredentials(dialog, *pParameters) : S_FALSE;
        EndDialog(dialog, pParameters != nullptr);
    }
    return FALSE;
}

HRESULT RunDialog(LoginParameters parameters)
{
    RETURN_HR_IF(E_POINTER, !parameters.user || !parameters.password);
    RETURN_HR_IF(E_ABORT, parameters.hAbort && WaitForSingleObject(parameters.hAbort, 0) == WAIT_OBJECT_0);
    const INT_PTR ended = DialogBoxParamW(reinterpret_cast<HINSTANCE>(&__ImageBase), MAKEINTRESOURCEW(IDD_LOGIN),
                                          nullptr, LoginDialogProc, reinterpret_cast<LPARAM>(&parameters));
    return ended > 0 ? parameters.result : E_FAIL;
}

}  // namespace

HRESULT ShowLoginDialog(DWORD serverAddress, const CTextBuffer* realm, CTextBuffer* user, CTextBuffer* password,
                        HANDLE hAbort)
{
    return RunDialog(
        {.user = user, .password = password, .serverAddress = serverAddress, .realm = realm, .hAbort = hAbort});
}

HRESULT ShowLoginDialogWithText(const wchar_t* prompt, CTextBuffer* user, CTextBuffer* password)
{
    return RunDialog({.user = user, .password = password, .prompt = prompt});
}
