/*
 * Reads and writes single registry values, keeps numbered string lists and deletes whole key
 * trees. Reads fall back to the caller's default when a value is missing or has the wrong size,
 * while list and tree functions report errors as HRESULTs through RegistryResult. A list is a key
 * whose values are named "0", "1", "2" and so on; a search ends at the first missing number, so
 * RemoveStringFromList closes the gap it makes. Searching and then changing a list are separate
 * registry calls, with no lock around them.
 */
#include "dshowutil/registry.h"

#include "platform/handle.h"

#include <cwchar>
#include <memory>
#include <new>

namespace {

// Key names have at most 255 characters, and one is added for the null.
constexpr DWORD KEY_NAME_CHARS = 256;
constexpr size_t VALUE_NAME_CHARS = 12;  // a decimal int and its null

// The decimal name of list entry n.
struct EntryName {
    explicit EntryName(DWORD n) { wsprintfW(text, L"%d", static_cast<int>(n)); }
    wchar_t text[VALUE_NAME_CHARS] = {};
};

// On failure the returned holder is empty and tests as false; the reason for the failure is
// dropped.
UniqueKey OpenKey(HKEY root, LPCWSTR subkey, REGSAM access)
{
    UniqueKey key;
    if (RegOpenKeyExW(root, subkey, 0, access, key.Put()) != ERROR_SUCCESS)
        key.Reset();
    return key;
}

// RegCreateKeyExW opens the key when it exists and otherwise creates it along with missing
// parents.
UniqueKey CreateKeyForWriting(HKEY root, LPCWSTR subkey)
{
    UniqueKey key;
    if (RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr) != ERROR_SUCCESS)
        key.Reset();
    return key;
}

// Exactly `size` bytes, whatever the value's type.
bool QueryFixedSize(HKEY key, LPCWSTR name, void* out, DWORD size)
{
    // A larger value fails with ERROR_MORE_DATA; a smaller one succeeds but leaves a different
    // count here. Both are refused.
    DWORD read = size;
    return RegQueryValueExW(key, name, nullptr, nullptr, static_cast<BYTE*>(out), &read) == ERROR_SUCCESS &&
           read == size;
}

template <class T>
T ReadFixed(HKEY root, LPCWSTR subkey, LPCWSTR name, T defaultValue)
{
    const UniqueKey key = OpenKey(root, subkey, KEY_READ);
    T value = defaultValue;
    // Returns defaultValue itself on failure, not value, because a value that is too short may
    // have overwritten part of it.
    return key && QueryFixedSize(key.Get(), name, &value, sizeof(value)) ? value : defaultValue;
}

template <class T>
T QueryFixed(HKEY key, LPCWSTR name, T defaultValue)
{
    T value = defaultValue;
    return QueryFixedSize(key, name, &value, sizeof(value)) ? value : defaultValue;
}

BOOL WriteValue(HKEY root, LPCWSTR subkey, LPCWSTR name, DWORD type, const void* data, DWORD size)
{
    const UniqueKey key = CreateKeyForWriting(root, subkey);
    return key && RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool ValueExists(HKEY key, LPCWSTR name)
{
    // With neither a data nor a size pointer, the query only tells whether the name is there,
    // whatever its type or size.
    return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteValueIn(HKEY root, LPCWSTR subkey, LPCWSTR name)
{
    UniqueKey key;
    if (RegOpenKeyW(root, subkey, key.Put()) == ERROR_SUCCESS)
        RegDeleteValueW(key.Get(), name);
}

// The bytes of a REG_SZ value of text, with its null; 0 when they do not fit in a DWORD.
DWORD GetStringBytes(size_t length)
{
    // The limit leaves room for the null: a length of 3 gives 8 bytes, and the largest one
    // accepted, 2147483646, gives 4294967294.
    return length < MAXDWORD / sizeof(wchar_t) ? static_cast<DWORD>((length + 1) * sizeof(wchar_t)) : 0;
}

// S_OK with its number when the list holds text, S_FALSE with the first free number when not.
HRESULT FindInList(HKEY key, LPCWSTR text, DWORD length, DWORD* index)
{
    *index = 0;
    // length excludes the null, and text needs none, because exactly length characters are
    // compared.
    const DWORD wanted = GetStringBytes(length);
    RETURN_HR_IF(E_INVALIDARG, wanted == 0);
    std::unique_ptr<wchar_t[]> stored;
    for (DWORD n = 0;; ++n) {
        *index = n;
        DWORD type = 0;
        DWORD size = 0;
        const EntryName name(n);
        // Numbers have no gaps, so the first missing name ends the list. A name that holds another
        // type ends it too.
        if (RegQueryValueExW(key, name.text, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            return S_FALSE;
        // Entries of another size cannot be equal, so their text is not read: "abc" is compared
        // only with entries of 8 bytes.
        if (size != wanted)
            continue;
        if (!stored) {
            // Holds exactly the wanted bytes. One buffer serves the whole search, since only
            // entries of that size are read.
            stored.reset(new (std::nothrow) wchar_t[length + 1]);
            RETURN_HR_IF(E_OUTOFMEMORY, !stored);
        }
        // Size and null are tested again, because the value can change between the two queries.
        if (RegQueryValueExW(key, name.text, nullptr, &type, reinterpret_cast<BYTE*>(stored.get()), &size) ==
                ERROR_SUCCESS &&
            size == wanted && wmemcmp(stored.get(), text, length) == 0 && stored[length] == L'\0')
            return S_OK;
    }
}

HRESULT FindWholeText(HKEY key, LPCWSTR text, DWORD* index)
{
    RETURN_HR_IF(E_POINTER, !text);
    const size_t length = wcslen(text);
    // Keeps the cast below from cutting off a length that does not fit in a DWORD.
    RETURN_HR_IF(E_INVALIDARG, GetStringBytes(length) == 0);
    return FindInList(key, text, static_cast<DWORD>(length), index);
}

// A value's bytes, in a buffer that grows to the largest value read.
class ValueReader {
public:
    // ERROR_FILE_NOT_FOUND once the value is gone.
    LONG Read(HKEY key, LPCWSTR name, DWORD* type, DWORD* size)
    {
        for (;;) {
            *size = m_capacity;
            const LONG error = RegQueryValueExW(key, name, nullptr, type, m_data.get(), size);
            // Without a buffer, RegQueryValueExW reports success and just the size, so that case
            // needs another round as well. A first value of 10 bytes is queried, given a buffer
            // and read; a later one of 24 gives ERROR_MORE_DATA and a new buffer. An empty first
            // value returns at once, with Data() still null.
            if (error != ERROR_MORE_DATA && !(error == ERROR_SUCCESS && !m_data && *size != 0))
                return error;
            m_data.reset(new (std::nothrow) BYTE[*size]);
            // The capacity must match the buffer, since the next query passes it as the space
            // available.
            m_capacity = m_data ? *size : 0;
            if (!m_data)
                return ERROR_OUTOFMEMORY;
        }
    }
    const BYTE* Data() const { return m_data.get(); }

private:
    std::unique_ptr<BYTE[]> m_data;
    DWORD m_capacity = 0;
};

// Moves the entries from first on down by one.
HRESULT CloseGap(HKEY key, DWORD first)
{
    ValueReader reader;
    for (DWORD n = first;; ++n) {
        const EntryName from(n);
        const EntryName to(n - 1);
        DWORD type = 0;
        DWORD size = 0;
        const LONG error = reader.Read(key, from.text, &type, &size);
        if (error == ERROR_FILE_NOT_FOUND)
            return S_OK;
        RETURN_IF_FAILED(RegistryResult(error));
        // Written under the new name before the old one is deleted, so a failure in between leaves
        // the entry twice rather than not at all. Its type moves with it.
        RETURN_IF_FAILED(RegistryResult(RegSetValueExW(key, to.text, 0, type, reader.Data(), size)));
        RETURN_IF_FAILED(RegistryResult(RegDeleteValueW(key, from.text)));
    }
}

}  // namespace

HRESULT RegistryResult(LONG error)
{
    // 0 becomes S_OK, and a negative number is taken to be an HRESULT already. Positive codes are
    // wrapped as Win32 errors: 5 becomes 0x80070005.
    if (error <= 0)
        return error;
    return static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(error) & 0xFFFF));
}

DWORD RegReadDword(HKEY root, LPCWSTR subkey, LPCWSTR name, DWORD defaultValue)
{
    return ReadFixed(root, subkey, name, defaultValue);
}

double RegReadDouble(HKEY root, LPCWSTR subkey, LPCWSTR name, double defaultValue)
{
    return ReadFixed(root, subkey, name, defaultValue);
}

DWORD RegQueryDword(HKEY key, LPCWSTR name, DWORD defaultValue)
{
    return QueryFixed(key, name, defaultValue);
}

double RegQueryDouble(HKEY key, LPCWSTR name, double defaultValue)
{
    return QueryFixed(key, name, defaultValue);
}

BOOL RegWriteDword(HKEY root, LPCWSTR subkey, LPCWSTR name, DWORD value)
{
    return WriteValue(root, subkey, name, REG_DWORD, &value, sizeof(value));
}

BOOL RegWriteDouble(HKEY root, LPCWSTR subkey, LPCWSTR name, double value)
{
    // The registry has no floating-point type, so the 8 bytes are stored as they are; reading
    // checks their count and not the type.
    return WriteValue(root, subkey, name, REG_BINARY, &value, sizeof(value));
}

BOOL RegWriteString(HKEY root, LPCWSTR subkey, LPCWSTR name, LPCWSTR text)
{
    // Null text gives 0 and is refused before any key is created. Empty text is 2 bytes, just its
    // null, and is written.
    const DWORD size = text ? GetStringBytes(wcslen(text)) : 0;
    return size != 0 && WriteValue(root, subkey, name, REG_SZ, text, size);
}

// Reads go through key, changes through a second handle opened from root and subkey, so key needs
// no write access. Both have to lead to the same registry key.
DWORD MigrateDwordValue(HKEY key, LPCWSTR oldName, LPCWSTR newName, HKEY root, LPCWSTR subkey, DWORD defaultValue)
{
    DWORD value = 0;
    // A usable value under the new name wins, and one left under the old name is deleted without
    // being read.
    if (QueryFixedSize(key, newName, &value, sizeof(value))) {
        if (ValueExists(key, oldName))
            DeleteValueIn(root, subkey, oldName);
        return value;
    }
    if (!QueryFixedSize(key, oldName, &value, sizeof(value)))
        return defaultValue;
    UniqueKey moved;
    if (RegOpenKeyW(root, subkey, moved.Put()) == ERROR_SUCCESS) {
        RegDeleteValueW(moved.Get(), oldName);
        RegSetValueExW(moved.Get(), newName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    // The old value is returned even when the move could not be made.
    return value;
}

BOOL FindStringInList(HKEY key, LPCWSTR text, DWORD length, DWORD* index)
{
    DWORD found = 0;
    const HRESULT hr = text ? FindInList(key, text, length, &found) : E_POINTER;
    // Set on failure as well: for text that is not listed it is the first free number, and for
    // null text 0.
    if (index)
        *index = found;
    return hr == S_OK;
}

HRESULT AddStringToList(HKEY key, LPCWSTR text)
{
    DWORD index = 0;
    const HRESULT found = FindWholeText(key, text, &index);
    // S_FALSE is a success code and passes this check; it means that the text is not listed and
    // index is free.
    RETURN_IF_FAILED(found);
    if (found == S_OK)
        return S_OK;
    const EntryName name(index);
    return RegistryResult(
        RegSetValueExW(key, name.text, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), GetStringBytes(wcslen(text))));
}

HRESULT RemoveStringFromList(HKEY key, LPCWSTR text)
{
    DWORD index = 0;
    const HRESULT found = FindWholeText(key, text, &index);
    RETURN_IF_FAILED(found);
    if (found == S_FALSE)
        return S_OK;
    const EntryName name(index);
    RETURN_IF_FAILED(RegistryResult(RegDeleteValueW(key, name.text)));
    // Needed to keep the entries behind the gap within reach, since a search would stop there.
    // Only the first entry with this text is removed.
    return CloseGap(key, index + 1);
}

HRESULT DeleteVersionValues(LPCWSTR subkey)
{
    UniqueKey key;
    RETURN_IF_FAILED(RegistryResult(RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_SET_VALUE, key.Put())));
    // Results are ignored, so a value that is already missing is no error; a missing key is.
    RegDeleteValueW(key.Get(), L"Version");
    RegDeleteValueW(key.Get(), L"VersionNumber");
    return S_OK;
}

// RegDeleteKeyW refuses a key that has subkeys; DeleteKeyTree is for those.
HRESULT RegDeleteKeyHr(HKEY root, LPCWSTR subkey)
{
    return RegistryResult(RegDeleteKeyW(root, subkey));
}

HRESULT DeleteKeyTree(HKEY root, LPCWSTR subkey)
{
    // An empty name would open root itself, and the loop below would then delete all of its
    // subkeys.
    RETURN_HR_IF(E_INVALIDARG, !subkey || subkey[0] == L'\0');
    UniqueKey key;
    RETURN_IF_FAILED(RegistryResult(RegOpenKeyExW(root, subkey, 0, KEY_ALL_ACCESS, key.Put())));
    // Each level of the recursion has its own buffer, because the name in it is the subkey
    // argument of the level below.
    const std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[KEY_NAME_CHARS]);
    RETURN_HR_IF(E_OUTOFMEMORY, !name);
    for (;;) {
        DWORD length = KEY_NAME_CHARS;
        // Index 0 each time, since deleting a subkey moves the next one up. A subkey that cannot
        // be deleted has to end the loop, or it would be found again without end.
        const LONG error = RegEnumKeyExW(key.Get(), 0, name.get(), &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        RETURN_IF_FAILED(RegistryResult(error));
        RETURN_IF_FAILED(DeleteKeyTree(key.Get(), name.get()));
    }
    key.Reset();
    return RegistryResult(RegDeleteKeyW(root, subkey));
}

HRESULT DeleteKeyTreeEverywhere(LPCWSTR subkey)
{
    // The machine-wide result is dropped, so the caller learns only how the current user's tree
    // fared.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, subkey);
    return DeleteKeyTree(HKEY_CURRENT_USER, subkey);
}

HRESULT DeleteClassesRootTree(LPCWSTR subkey)
{
    return DeleteKeyTree(HKEY_CLASSES_ROOT, subkey);
}
