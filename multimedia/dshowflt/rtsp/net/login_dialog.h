// The modal dialog that asks for a user name and a password. The program that links it compiles login_dialog.rc in.
#pragma once

#include "common/text_buffer.h"
#include "platform/win.h"

// The dialog starts with the present texts. S_OK with the entered ones stored, S_FALSE when the user cancels, E_FAIL
// when it cannot be shown. The address is in host byte order. hAbort, which may be null, closes the dialog once it is
// signalled, with E_ABORT and nothing stored: an application that gives up on the camera does not wait for the user.
HRESULT ShowLoginDialog(DWORD serverAddress, const CTextBuffer* realm, CTextBuffer* user, CTextBuffer* password,
                        HANDLE hAbort = nullptr);
// The same with a prompt of the caller's.
HRESULT ShowLoginDialogWithText(const wchar_t* prompt, CTextBuffer* user, CTextBuffer* password);
