// The identifiers of the login dialog. Macros, because the resource compiler reads them too.
#pragma once

#define IDD_LOGIN 100
#define IDC_LOGIN_USERNAME 1000
#define IDC_LOGIN_PASSWORD 1001
#define IDC_LOGIN_PROMPT 1002
