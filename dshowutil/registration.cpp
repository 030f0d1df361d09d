/*
 * Ties a source filter to media types and file extensions in the registry, and takes such entries
 * out again. A media type's key carries a usage count that RegisterMediaTypeSource raises and
 * UnregisterMediaTypeSource lowers, so the two calls have to be paired. For a file extension, the
 * key under Media Type\Extensions decides the result; the player's lists, its settings and the
 * thumbnail handler follow, and their failures are ignored. Nothing is remembered between calls
 * except in the registry itself.
 */
#include "dshowutil/registration.h"

#include "dshowutil/registry.h"
#include "platform/handle.h"

#include <objbase.h>

#include <cwchar>
#include <iterator>
#include <memory>
#include <new>

namespace {

// The 38 characters of a braced GUID and the null.
constexpr int GUID_TEXT_CHARS = 39;
constexpr wchar_t USAGE_COUNT[] = L"Usage Count";
constexpr wchar_t SOURCE_FILTER[] = L"Source Filter";
constexpr wchar_t PLAYER_TYPES[] = L"SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Types";
constexpr wchar_t PLAYER_DESCRIPTIONS[] = L"SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Descriptions";
constexpr wchar_t PLAYER_MUI_DESCRIPTIONS[] = L"SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\MUIDescriptions";
constexpr wchar_t PLAYER_EXTENSIONS[] = L"SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions";
constexpr DWORD PLAYER_RUNTIME = 7;
constexpr DWORD PLAYER_PERMISSIONS = 15;
constexpr wchar_t THUMBNAIL_HANDLER_KEY[] = L"%s\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}";
constexpr wchar_t THUMBNAIL_HANDLER[] = L"{c5a40261-cd64-4ccf-84cb-c394da41d590}";
constexpr DWORD TYPE_TEXT_BYTES = 256;
// The longest value name the registry allows, without its null; buffers add one character for
// that.
constexpr DWORD VALUE_NAME_CHARS = 16'383;
constexpr size_t KEY_PATH_CHARS = 512;

// Used as a temporary inside a call: the text lives until the full expression ends, so its pointer
// must not be kept beyond that.
struct GuidText {
    explicit GuidText(const GUID& guid) { StringFromGUID2(guid, text, GUID_TEXT_CHARS); }
    wchar_t text[GUID_TEXT_CHARS] = {};
};

// "Media Type\{major}\{subtype}".
struct MediaTypeKeyPath {
    MediaTypeKeyPath(const GUID& majorType, const GUID& subtype)
    {
        // The path takes 88 characters, 11 for the prefix, 38 for each GUID and one backslash, so
        // it cannot outgrow the buffer.
        wsprintfW(text, L"Media Type\\%s\\%s", GuidText(majorType).text, GuidText(subtype).text);
    }
    wchar_t text[KEY_PATH_CHARS] = {};
};

// A null name writes the key's default value. The text must not be null.
LONG SetString(HKEY key, LPCWSTR name, LPCWSTR text)
{
    // REG_SZ data is counted in bytes and includes the null: "abc" is stored as 8 bytes.
    const DWORD bytes = static_cast<DWORD>(wcslen(text) + 1) * DWORD{sizeof(wchar_t)};
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

LONG SetDword(HKEY key, LPCWSTR name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// A missing count, or one of another size, counts as 1.
DWORD ReadUsageCount(HKEY key)
{
    return RegQueryDword(key, USAGE_COUNT, 1);
}

// Formats key paths that hold an extension, which could be of any length.
HRESULT FormatKeyPath(wchar_t (&out)[KEY_PATH_CHARS], LPCWSTR format, LPCWSTR extension)
{
    // The format's "%s" is counted although it is replaced, which leaves room for the null. With
    // the 24 characters of "Media Type\Extensions\%s", an extension of 487 characters passes and
    // gives a path of 509; one of 488 is refused.
    RETURN_HR_IF(E_INVALIDARG, wcslen(extension) + wcslen(format) >= KEY_PATH_CHARS);
    wsprintfW(out, format, extension);
    return S_OK;
}

// Stops at the first value that cannot be written; the key and the values written before it stay.
HRESULT WriteExtensionKey(const PlayerFileType& type, const GUID& majorType, const GUID& subtype,
                          const CLSID& sourceFilter)
{
    wchar_t path[KEY_PATH_CHARS];
    RETURN_IF_FAILED(FormatKeyPath(path, L"Media Type\\Extensions\\%s", type.pszExtension));
    UniqueKey key;
    RETURN_IF_FAILED(RegistryResult(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr)));
    RETURN_IF_FAILED(RegistryResult(SetString(key.Get(), SOURCE_FILTER, GuidText(sourceFilter).text)));
    RETURN_IF_FAILED(RegistryResult(SetString(key.Get(), L"Media Type", GuidText(majorType).text)));
    return RegistryResult(SetString(key.Get(), L"Subtype", GuidText(subtype).text));
}

// The number for a new entry of the player's lists, or 0 when the extension is listed already. The first entry of
// an empty list is number 1.
DWORD FindPlayerListNumber(HKEY types, LPCWSTR extension)
{
    DWORD next = 1;
    for (DWORD index = 0;; ++index) {
        wchar_t name[VALUE_NAME_CHARS + 1];
        // One character more than RegEnumValueW may fill, so the terminator fits even behind 256
        // bytes of data, at index 128.
        wchar_t text[TYPE_TEXT_BYTES / sizeof(wchar_t) + 1] = {};
        // Both lengths are set anew on each round, because RegEnumValueW replaces them with the
        // lengths it found.
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        DWORD size = TYPE_TEXT_BYTES;
        if (RegEnumValueW(types, index, name, &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS)
            return next;
        text[size / sizeof(wchar_t)] = L'\0';
        // The stored text is a pattern list, so finding the extension inside it is enough: ".avi"
        // is found in "*.avi". The comparison is case-sensitive.
        if (wcsstr(text, extension))
            return 0;
        next = wcstoul(name, nullptr, 10) + 1;
    }
}

// A null text is skipped, which lets an entry leave out a description. The list key is opened, not
// created, so a missing list stays missing.
void AddToPlayerList(LPCWSTR listPath, LPCWSTR valueName, LPCWSTR text)
{
    UniqueKey list;
    if (text && RegOpenKeyExW(HKEY_LOCAL_MACHINE, listPath, 0, KEY_ALL_ACCESS, list.Put()) == ERROR_SUCCESS)
        SetString(list.Get(), valueName, text);
}

// The player's lists are there only where the player is installed.
void AddToPlayerLists(const PlayerFileType& type)
{
    UniqueKey types;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PLAYER_TYPES, 0, KEY_READ, types.Put()) != ERROR_SUCCESS)
        return;
    const DWORD number = FindPlayerListNumber(types.Get(), type.pszExtension);
    // Closes the read-only key before AddToPlayerList opens the same path for writing.
    types.Reset();
    if (number == 0)
        return;
    wchar_t name[12];
    // The same number names the entry in all three lists, which keeps its patterns and
    // descriptions together.
    wsprintfW(name, L"%d", static_cast<int>(number));
    AddToPlayerList(PLAYER_TYPES, name, type.pszTypes);
    AddToPlayerList(PLAYER_DESCRIPTIONS, name, type.pszDescription);
    AddToPlayerList(PLAYER_MUI_DESCRIPTIONS, name, type.pszMUIDescription);
}

// The parent key has to exist already; below it, the extension's own key is created when needed.
void WritePlayerSettings(const PlayerFileType& type)
{
    UniqueKey extensions;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PLAYER_EXTENSIONS, 0, KEY_ALL_ACCESS, extensions.Put()) != ERROR_SUCCESS)
        return;
    UniqueKey key;
    if (RegCreateKeyExW(extensions.Get(), type.pszExtension, 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    SetDword(key.Get(), L"Runtime", PLAYER_RUNTIME);
    SetDword(key.Get(), L"Permissions", PLAYER_PERMISSIONS);
}

// Unlike the player's settings, this key is created whether or not the player is there. The
// handler goes into its default value, hence the null name. An extension too long for the path is
// passed over.
void WriteThumbnailHandler(const PlayerFileType& type)
{
    wchar_t path[KEY_PATH_CHARS];
    UniqueKey key;
    if (SUCCEEDED(FormatKeyPath(path, THUMBNAIL_HANDLER_KEY, type.pszExtension)) &&
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr) ==
            ERROR_SUCCESS)
        SetString(key.Get(), nullptr, THUMBNAIL_HANDLER);
}

// The player's lists, settings and thumbnail handler are written as far as the machine has them.
HRESULT RegisterPlayerFileType(const PlayerFileType& type, const GUID& majorType, const GUID& subtype,
                               const CLSID& sourceFilter)
{
    // The extension is part of the key paths and cannot be left out, whereas the other strings of
    // the entry may be null.
    RETURN_HR_IF(E_POINTER, !type.pszExtension);
    RETURN_IF_FAILED(WriteExtensionKey(type, majorType, subtype, sourceFilter));
    AddToPlayerLists(type);
    WritePlayerSettings(type);
    WriteThumbnailHandler(type);
    return S_OK;
}

// True when either text contains the other, so "C:\a.ax" matches both "a.ax" and a longer text
// that includes it. Null strings are skipped. An empty text is contained in any other, so an empty
// value matches the first string that is not null.
bool Matches(LPCWSTR text, LPCWSTR* strings, int count)
{
    for (int i = 0; i < count; ++i) {
        if (strings[i] && (wcsstr(text, strings[i]) || wcsstr(strings[i], text)))
            return true;
    }
    return false;
}

// A REG_SZ value's text, terminated behind the stored data; the buffer grows to the largest value read.
class StringValueReader {
public:
    // The returned text belongs to the reader and is valid until the next Read. Null means that
    // memory ran out.
    LPCWSTR Read(HKEY key, LPCWSTR name, DWORD storedBytes)
    {
        const DWORD capacity = storedBytes + 2 * sizeof(wchar_t);
        if (capacity > m_capacity) {
            m_text.reset(new (std::nothrow) wchar_t[capacity / sizeof(wchar_t) + 1]);
            // Falls back to 0 when the allocation fails, so that a later call allocates again
            // instead of using a null buffer.
            m_capacity = m_text ? capacity : 0;
            if (!m_text)
                return nullptr;
        }
        DWORD size = storedBytes;
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(m_text.get()), &size) !=
            ERROR_SUCCESS)
            size = 0;
        // The registry does not guarantee a null at the end of string data. For 10 stored bytes it
        // is put at index 5.
        m_text[size / sizeof(wchar_t)] = L'\0';
        return m_text.get();
    }

private:
    std::unique_ptr<wchar_t[]> m_text;
    DWORD m_capacity = 0;
};

}  // namespace

HRESULT RegisterMediaTypeSource(const GUID* majorType, const GUID* subtype, const CLSID* sourceFilter, HKEY* key)
{
    RETURN_HR_IF(E_POINTER, !majorType || !subtype || !sourceFilter || !key);
    *key = nullptr;
    // Owns the key until Detach, so each early return below closes it and leaves *key null.
    UniqueKey typeKey;
    DWORD disposition = 0;
    RETURN_IF_FAILED(RegistryResult(RegCreateKeyExW(HKEY_CLASSES_ROOT, MediaTypeKeyPath(*majorType, *subtype).text, 0,
                                                    nullptr, 0, KEY_ALL_ACCESS, nullptr, typeKey.Put(), &disposition)));
    // A key that was there without a count stands for one earlier user, so this registration makes
    // it 2. A new key starts at 1.
    const DWORD count = disposition == REG_CREATED_NEW_KEY ? 1 : ReadUsageCount(typeKey.Get()) + 1;
    RETURN_IF_FAILED(RegistryResult(SetDword(typeKey.Get(), USAGE_COUNT, count)));
    RETURN_IF_FAILED(RegistryResult(SetString(typeKey.Get(), SOURCE_FILTER, GuidText(*sourceFilter).text)));
    *key = typeKey.Detach();
    return S_OK;
}

HRESULT UnregisterMediaTypeSource(const GUID* majorType, const GUID* subtype)
{
    RETURN_HR_IF(E_POINTER, !majorType || !subtype);
    const MediaTypeKeyPath path(*majorType, *subtype);
    // A missing key or count reads as 1 and leads to deletion; for a missing key that returns the
    // error of opening it. A count of 3 is written back as 2.
    const DWORD count = RegReadDword(HKEY_CLASSES_ROOT, path.text, USAGE_COUNT, 1);
    if (count <= 1)
        return DeleteClassesRootTree(path.text);
    UniqueKey key;
    RETURN_HR_IF(E_FAIL, RegOpenKeyExW(HKEY_CLASSES_ROOT, path.text, 0, KEY_WRITE, key.Put()) != ERROR_SUCCESS);
    return RegistryResult(SetDword(key.Get(), USAGE_COUNT, count - 1));
}

// Leaves the usage count alone and does not create a missing key, but returns the error of opening
// it.
HRESULT OpenMediaTypeKey(const GUID* majorType, const GUID* subtype, HKEY* key)
{
    RETURN_HR_IF(E_POINTER, !majorType || !subtype || !key);
    *key = nullptr;
    UniqueKey typeKey;
    RETURN_IF_FAILED(RegistryResult(RegOpenKeyExW(HKEY_CLASSES_ROOT, MediaTypeKeyPath(*majorType, *subtype).text, 0,
                                                  KEY_ALL_ACCESS, typeKey.Put())));
    *key = typeKey.Detach();
    return S_OK;
}

// RegWriteString creates the key when it is missing.
BOOL SetSourceFilterValue(LPCWSTR keyPath, const CLSID* sourceFilter)
{
    if (!keyPath || !sourceFilter)
        return FALSE;
    return RegWriteString(HKEY_CLASSES_ROOT, keyPath, SOURCE_FILTER, GuidText(*sourceFilter).text);
}

HRESULT RegisterPlayerFileTypes(const PlayerFileType* types, int count, const GUID* majorType, const GUID* subtype,
                                const CLSID* sourceFilter)
{
    // Comes before the pointer checks, so an empty list may be passed as null.
    if (count < 1)
        return S_OK;
    RETURN_HR_IF(E_POINTER, !types || !majorType || !subtype || !sourceFilter);
    HRESULT first = S_OK;
    for (int i = 0; i < count; ++i) {
        const HRESULT hr = RegisterPlayerFileType(types[i], *majorType, *subtype, *sourceFilter);
        // Replaced only while no failure is held, so later entries cannot hide the first error.
        if (SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// The key must be open for both querying and setting values. Null entries in strings are allowed.
HRESULT RemoveMatchingStringValues(HKEY key, LPCWSTR* strings, int count)
{
    const std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[VALUE_NAME_CHARS + 1]);
    RETURN_HR_IF(E_OUTOFMEMORY, !name);
    StringValueReader reader;
    HRESULT firstFailure = S_OK;
    for (DWORD index = 0;;) {
        DWORD nameLength = VALUE_NAME_CHARS + 1;
        DWORD type = 0;
        DWORD size = 0;
        // Without a data buffer this yields just the name, type and size; the size then tells the
        // reader how much to fetch.
        if (RegEnumValueW(key, index, name.get(), &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return firstFailure;
        // Values of other types are never deleted, and without strings nothing is.
        if (type != REG_SZ || count < 1) {
            ++index;
            continue;
        }
        LPCWSTR text = reader.Read(key, name.get(), size);
        RETURN_HR_IF(E_OUTOFMEMORY, !text);
        if (!Matches(text, strings, count)) {
            ++index;
            continue;
        }
        // A deleted value's successors move up to its index; one that stays is passed over.
        const HRESULT deleted = RegistryResult(RegDeleteValueW(key, name.get()));
        // With values A, B and C, deleting B at index 1 brings C to index 1, so the index stays.
        // After a failure B is still there, and without the step forward the loop would meet it
        // forever.
        if (FAILED(deleted)) {
            ++index;
            if (SUCCEEDED(firstFailure))
                firstFailure = deleted;
        }
    }
}
