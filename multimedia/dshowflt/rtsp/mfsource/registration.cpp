/*
 * Writes and removes the registry entries through which COM finds a class in this module and Media
 * Foundation finds it as a handler for a URL scheme or a byte stream. The two queries,
 * CanRegisterServer and CanUnregisterServer, look for another copy of the module that holds the
 * class's registration; the functions that write do not ask them, so the caller has to do so
 * first. COM entries go under HKEY_CLASSES_ROOT, handler entries under the machine's hive and, for
 * Media Foundation's own key, the user's as well. Nothing is rolled back: a registration that
 * fails half-way leaves the keys it has already made.
 */
#include "rtsp/mfsource/registration.h"

#include "common/buffer.h"
#include "common/file_util.h"
#include "common/result_codes.h"
#include "platform/handle.h"

#include <strsafe.h>

#include <array>
#include <optional>

namespace {

using Path = std::array<wchar_t, MAX_PATH>;

// A class identifier as the registry spells it.
class ClsidText {
public:
    explicit ClsidText(REFCLSID clsid) { StringFromGUID2(clsid, m_Text, ARRAYSIZE(m_Text)); }
    LPCWSTR Get() const { return m_Text; }

private:
    // A GUID in braces takes 38 characters, made up of 32 digits, 4 hyphens and 2 braces, and the
    // terminator makes 39.
    wchar_t m_Text[39] = {};
};

LPCWSTR GetHandlersKey(BOOL bMakerKey, BOOL bScheme)
{
    constexpr LPCWSTR KEYS[2][2] = {
        {L"Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers",
         L"Software\\Norvel Technologies, Inc.\\Windows Media Foundation\\ByteStreamHandlers"},
        {L"Software\\Microsoft\\Windows Media Foundation\\SchemeHandlers",
         L"Software\\Norvel Technologies, Inc.\\Windows Media Foundation\\SchemeHandlers"},
    };
    // A BOOL may hold any non-zero value, so the comparisons bring it down to an index of 0 or 1.
    return KEYS[bScheme != FALSE][bMakerKey != FALSE];
}

HRESULT FromStatus(LSTATUS status)
{
    return HRESULT_FROM_WIN32(status);
}

// Enough for a registration that is made in two hives.
HRESULT EitherSucceeded(HRESULT first, HRESULT second)
{
    // The first result stands unless the second succeeded, so when both fail the caller sees the
    // first error.
    return SUCCEEDED(second) ? second : first;
}

// An existing key is opened rather than replaced, which makes registering twice harmless.
HRESULT CreateRegKey(HKEY parent, LPCWSTR subkey, HKEY* key)
{
    return FromStatus(
        RegCreateKeyExW(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, nullptr));
}

// A null name is the key's default value.
HRESULT SetKeyValue(HKEY key, LPCWSTR name, LPCWSTR text)
{
    RETURN_HR_IF(E_INVALIDARG, !text);
    // The registry counts bytes and wants the terminator included: "Both" takes (4 + 1) * 2 = 10.
    const size_t length = (wcslen(text) + 1) * sizeof(wchar_t);
    const auto size = static_cast<DWORD>(length);
    // A text too long for a DWORD would come out shorter after the cast, and is refused here.
    RETURN_HR_IF(E_INVALIDARG, size != length);
    return FromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size));
}

HRESULT FormatClassKey(REFCLSID clsid, Path* path)
{
    return StringCchPrintfW(path->data(), path->size(), L"CLSID\\%ls", ClsidText(clsid).Get());
}

HRESULT GetModulePath(HMODULE module, Path* path)
{
    const DWORD length = GetModuleFileNameW(module, path->data(), MAX_PATH);
    RETURN_HR_IF(HResultFromLastError(), length == 0);
    // A path that does not fit is cut off and reported with the full buffer size, so only a
    // smaller length is a whole path.
    return length < MAX_PATH ? S_OK : E_FAIL;
}

// The handler's key is named after the scheme or file type. In it each class has a value of its
// own, named by its identifier and holding the description, so several handlers can share one key.
HRESULT WriteHandler(HKEY hive, LPCWSTR handlersKey, LPCWSTR name, REFCLSID clsid, LPCWSTR description)
{
    UniqueKey handlers;
    RETURN_IF_FAILED(CreateRegKey(hive, handlersKey, handlers.Put()));
    UniqueKey key;
    RETURN_IF_FAILED(CreateRegKey(handlers.Get(), name, key.Put()));
    return SetKeyValue(key.Get(), ClsidText(clsid).Get(), description);
}

// Leaves the terminated path in the buffer.
HRESULT ReadRegisteredPath(REFCLSID clsid, CBuffer* path)
{
    Path keyPath;
    RETURN_IF_FAILED(
        StringCchPrintfW(keyPath.data(), keyPath.size(), L"\\CLSID\\%ls\\InprocServer32", ClsidText(clsid).Get()));
    UniqueKey key;
    RETURN_IF_FAILED(FromStatus(RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.data(), 0, KEY_READ, key.Put())));
    LONG size = 0;
    // The first call only asks for the size in bytes; the second one fetches the text.
    RETURN_IF_FAILED(FromStatus(RegQueryValueW(key.Get(), nullptr, nullptr, &size)));
    // The registry does not promise a terminator, nor even a whole last character.
    RETURN_IF_FAILED(path->Set(nullptr, size + 2 * sizeof(wchar_t)));
    return FromStatus(RegQueryValueW(key.Get(), nullptr, reinterpret_cast<wchar_t*>(path->Data()), &size));
}

// The two files, when the class is registered for one that exists and is not the module's own.
class RivalCopy {
public:
    // The order of the tests matters, since each relies on the paths read before it. A class that
    // is not registered, a registered file that is gone and a path that cannot be read all count
    // as no rival. Paths are compared as text without regard to case, so two spellings of one
    // file, such as a short and a long name, count as different.
    bool Find(HMODULE module, REFCLSID clsid)
    {
        return SUCCEEDED(ReadRegisteredPath(clsid, &m_Registered)) && FileExists(Registered()) &&
               SUCCEEDED(GetModulePath(module, &m_Own)) && _wcsicmp(Registered(), Own()) != 0;
    }

    LPCWSTR Registered() const { return reinterpret_cast<LPCWSTR>(m_Registered.Data()); }
    LPCWSTR Own() const { return m_Own.data(); }

private:
    CBuffer m_Registered;
    Path m_Own{};
};

std::optional<UINT64> ReadFileVersion(LPCWSTR path)
{
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    CBuffer block;
    if (size == 0 || FAILED(block.Set(nullptr, size)) || !GetFileVersionInfoW(path, 0, size, block.Data()))
        return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueW(block.Data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || infoSize < sizeof(*info))
        return std::nullopt;
    return UINT64{info->dwFileVersionMS} << 32 | info->dwFileVersionLS;
}

}  // namespace

BOOL CanRegisterServer(HMODULE module, REFCLSID clsid)
{
    RivalCopy rival;
    if (!rival.Find(module, clsid))
        return TRUE;
    const std::optional<UINT64> registered = ReadFileVersion(rival.Registered());
    const std::optional<UINT64> own = ReadFileVersion(rival.Own());
    // Only a rival known to be newer stands in the way. An equal version may be replaced, and so
    // may one when either version cannot be read.
    return !registered || !own || *registered <= *own;
}

// Versions play no part here: while the registration belongs to another existing copy, removing it
// would disable that copy.
BOOL CanUnregisterServer(HMODULE module, REFCLSID clsid)
{
    return !RivalCopy().Find(module, clsid);
}

HRESULT RegisterObject(HMODULE module, REFCLSID clsid, LPCWSTR description, LPCWSTR threadingModel)
{
    Path keyPath;
    RETURN_IF_FAILED(FormatClassKey(clsid, &keyPath));
    UniqueKey classKey;
    RETURN_IF_FAILED(CreateRegKey(HKEY_CLASSES_ROOT, keyPath.data(), classKey.Put()));
    RETURN_IF_FAILED(SetKeyValue(classKey.Get(), nullptr, description));

    UniqueKey serverKey;
    RETURN_IF_FAILED(CreateRegKey(classKey.Get(), L"InprocServer32", serverKey.Put()));
    Path modulePath;
    RETURN_IF_FAILED(GetModulePath(module, &modulePath));
    // This path is what COM loads, and what ReadRegisteredPath later compares with the module's
    // own.
    RETURN_IF_FAILED(SetKeyValue(serverKey.Get(), nullptr, modulePath.data()));
    return SetKeyValue(serverKey.Get(), L"ThreadingModel", threadingModel);
}

HRESULT UnregisterObject(REFCLSID clsid)
{
    Path keyPath;
    RETURN_IF_FAILED(FormatClassKey(clsid, &keyPath));
    // The whole tree has to go, because the class key has the InprocServer32 subkey. A class that
    // was never registered gives an error, not S_OK.
    return FromStatus(RegDeleteTreeW(HKEY_CLASSES_ROOT, keyPath.data()));
}

HRESULT RegisterMFHandler(REFCLSID clsid, LPCWSTR name, LPCWSTR description, BOOL bMakerKey, BOOL bScheme)
{
    // SetKeyValue would refuse a null text too, but only after the keys had been created.
    RETURN_HR_IF(E_INVALIDARG, !description);
    const LPCWSTR handlersKey = GetHandlersKey(bMakerKey, bScheme);
    const HRESULT hrMachine = WriteHandler(HKEY_LOCAL_MACHINE, handlersKey, name, clsid, description);
    if (bMakerKey)
        return hrMachine;
    // Writing to the machine's hive usually takes administrator rights; the user's hive lets the
    // registration succeed without them.
    return EitherSucceeded(hrMachine, WriteHandler(HKEY_CURRENT_USER, handlersKey, name, clsid, description));
}

// Under Media Foundation's own key only the class's value goes, since other handlers share the name.
HRESULT UnregisterMFHandler(REFCLSID clsid, LPCWSTR name, BOOL bMakerKey, BOOL bScheme)
{
    Path path;
    RETURN_IF_FAILED(StringCchPrintfW(path.data(), path.size(), L"%ls\\%ls", GetHandlersKey(bMakerKey, bScheme), name));
    if (bMakerKey)
        return FromStatus(RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.data()));
    const ClsidText value(clsid);
    // Both deletions are arguments and so both are carried out, whatever the other one returns.
    return EitherSucceeded(FromStatus(RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, path.data(), value.Get())),
                           FromStatus(RegDeleteKeyValueW(HKEY_CURRENT_USER, path.data(), value.Get())));
}
