// Typed registry values with defaults, numbered string lists, and the deletion of values, keys and key trees.
// Registry error codes come back as HRESULTs (HRESULT_FROM_WIN32).
#pragma once

#include "platform/win.h"

// A registry error code as an HRESULT; 0 stays S_OK and an HRESULT passes through.
HRESULT RegistryResult(LONG error);

// Readers never fail: a missing key or value, or one of another size, gives the default.
DWORD RegReadDword(HKEY root, LPCWSTR subkey, LPCWSTR name, DWORD defaultValue);
double RegReadDouble(HKEY root, LPCWSTR subkey, LPCWSTR name, double defaultValue);
DWORD RegQueryDword(HKEY key, LPCWSTR name, DWORD defaultValue);
double RegQueryDouble(HKEY key, LPCWSTR name, double defaultValue);

// Create the key when it is missing; TRUE when the value was written. A double is stored as 8 bytes of REG_BINARY.
BOOL RegWriteDword(HKEY root, LPCWSTR subkey, LPCWSTR name, DWORD value);
BOOL RegWriteDouble(HKEY root, LPCWSTR subkey, LPCWSTR name, double value);
BOOL RegWriteString(HKEY root, LPCWSTR subkey, LPCWSTR name, LPCWSTR text);

// Reads a DWORD from key that may still be stored under oldName, and moves it to newName in root\subkey.
DWORD MigrateDwordValue(HKEY key, LPCWSTR oldName, LPCWSTR newName, HKEY root, LPCWSTR subkey, DWORD defaultValue);

// A numbered string list is the REG_SZ values "0", "1", "2"... of one key, without gaps.
// length counts the characters of text without its null. Without the text, *index is the first free number.
BOOL FindStringInList(HKEY key, LPCWSTR text, DWORD length, DWORD* index);
HRESULT AddStringToList(HKEY key, LPCWSTR text);
// The values behind the removed one move down by one.
HRESULT RemoveStringFromList(HKEY key, LPCWSTR text);

// Deletes "Version" and "VersionNumber" under HKEY_CURRENT_USER\subkey.
HRESULT DeleteVersionValues(LPCWSTR subkey);
HRESULT RegDeleteKeyHr(HKEY root, LPCWSTR subkey);
// A key with everything below it. A null or empty subkey, which would name the root itself, is refused.
HRESULT DeleteKeyTree(HKEY root, LPCWSTR subkey);
// Under HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER; the result is that of the second.
HRESULT DeleteKeyTreeEverywhere(LPCWSTR subkey);
HRESULT DeleteClassesRootTree(LPCWSTR subkey);
