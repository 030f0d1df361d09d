// Registration of a source filter for media types and file extensions, where DirectShow and the media player look
// for them, and its removal. GUIDs appear as the braced upper-case text of StringFromGUID2.
#pragma once

#include "platform/win.h"

struct PlayerFileType {
    LPCWSTR pszDescription;     // for the player's description list
    LPCWSTR pszMUIDescription;  // for the player's MUI description list
    LPCWSTR pszTypes;           // the file patterns, for the player's type list
    LPCWSTR pszExtension;       // with its dot
};

// HKEY_CLASSES_ROOT\Media Type\{major}\{subtype}, with a usage count. On success *key is the open key, which the
// caller closes.
HRESULT RegisterMediaTypeSource(const GUID* majorType, const GUID* subtype, const CLSID* sourceFilter, HKEY* key);
// Counts the usage down, and deletes the key with the last one.
HRESULT UnregisterMediaTypeSource(const GUID* majorType, const GUID* subtype);
HRESULT OpenMediaTypeKey(const GUID* majorType, const GUID* subtype, HKEY* key);
// Writes "Source Filter" under HKEY_CLASSES_ROOT\keyPath; TRUE when it was written.
BOOL SetSourceFilterValue(LPCWSTR keyPath, const CLSID* sourceFilter);

// Registers every entry, each as far as it gets; the first failure, or S_OK.
HRESULT RegisterPlayerFileTypes(const PlayerFileType* types, int count, const GUID* majorType, const GUID* subtype,
                                const CLSID* sourceFilter);
// Deletes each REG_SZ value of key whose text contains one of the strings or is contained in one. A value that cannot
// be deleted is passed over, and its error returned once the others have been tried.
HRESULT RemoveMatchingStringValues(HKEY key, LPCWSTR* strings, int count);
