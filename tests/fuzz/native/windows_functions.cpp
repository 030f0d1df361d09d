/*
 * Does natively what the Windows functions of the same names do for the parsers. Formatted output
 * goes through ToNativeFormat, which rewrites a Windows format for the local vsnprintf: _vscprintf
 * measures with it, and _vsnprintf measures first, formats into a string of that length and copies
 * out what fits. The two text conversions share one protocol, in which a size of 0 asks for the
 * length and a buffer that is too small gives 0 and stays untouched.
 */
#include "tests/fuzz/native/windows_types.h"

#include "common/result_codes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// On Windows I64 marks 64 bits, and a long has 32.
std::string ToNativeFormat(std::string_view format)
{
    std::string native;
    while (!format.empty()) {
        const size_t percent = format.find('%');
        // Without a percent sign, npos + 1 wraps to 0 and the search is harmless; the next test
        // then takes the rest as it is.
        const size_t size = std::min(format.find_first_not_of("-+ #.*0123456789", percent + 1), format.size());
        if (percent == std::string_view::npos || size == format.size())
            return native.append(format);

        native += format.substr(0, size);
        format.remove_prefix(size);
        // "%I64d" becomes "%lld" and "%08lX" becomes "%08X", since a native long may have 64 bits
        // where the argument has 32. "%ls" keeps its l, which marks wide text there.
        if (format.starts_with("I64") || format.starts_with("ll")) {
            native += "ll";
            format.remove_prefix(format[0] == 'I' ? 3 : 2);
        } else if (format.starts_with('l') && !format.starts_with("ls")) {
            format.remove_prefix(1);
        }
        // Taking the conversion character here also consumes the second sign of "%%", which would
        // otherwise start a conversion of its own.
        native += format.substr(0, 1);
        format.remove_prefix(std::min<size_t>(format.size(), 1));
    }
    return native;
}

}  // namespace

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const LONGLONG product = LONGLONG{number} * numerator;
    // Half the divisor rounds to nearest, away from zero: 5 * 1 / 2 is (5 + 1) / 2 = 3, and -5
    // gives -3.
    const LONGLONG half = std::llabs(denominator) / 2;
    const LONGLONG result = (product < 0 ? product - half : product + half) / denominator;
    return std::llabs(result) > INT_MAX ? -1 : static_cast<int>(result);
}

int _vscprintf(const char* format, va_list arguments)
{
    // On Windows a va_list is passed by value, so callers use theirs again.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, ToNativeFormat(format).c_str(), copy);
    va_end(copy);
    return length;
}

int _vsnprintf(char* out, size_t size, const char* format, va_list arguments)
{
    const int length = _vscprintf(format, arguments);
    if (length < 0)
        return -1;

    std::string text(length + 1, '\0');
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(text.data(), text.size(), ToNativeFormat(format).c_str(), copy);
    va_end(copy);
    // The string's own terminator is copied only if there is room. A text of exactly size
    // characters is returned as a success without one.
    text.copy(out, size);
    return static_cast<size_t>(length) <= size ? length : -1;
}

int WideCharToMultiByte(UINT, DWORD, const wchar_t* text, int length, char* out, int size, const char*, BOOL*)
{
    // A negative length means terminated text, and the terminator is converted and counted too.
    if (length < 0)
        length = static_cast<int>(std::wcslen(text)) + 1;
    if (size == 0)
        return length;
    if (size < length)
        return 0;
    std::copy_n(text, length, out);
    return length;
}

int MultiByteToWideChar(UINT, DWORD, const char* text, int length, wchar_t* out, int size)
{
    if (length < 0)
        length = static_cast<int>(std::strlen(text)) + 1;
    if (size == 0)
        return length;
    if (size < length)
        return 0;
    // Going through BYTE keeps 0xE9 at 0xE9; a signed char would be extended to a negative number.
    std::transform(text, text + length, out, [](char ch) { return static_cast<wchar_t>(static_cast<BYTE>(ch)); });
    return length;
}

// No new handler is installed: an allocation that fails gives null at once.
extern "C" int _callnewh(size_t)
{
    return 0;
}

// The parsers track no allocation.
void MyFreeTracked(void* p, int, const char*)
{
    std::free(p);
}

HRESULT HResultFromLastError()
{
    return E_FAIL;
}
