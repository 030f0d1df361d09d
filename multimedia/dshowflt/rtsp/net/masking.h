// Keeps credentials out of traces.
#pragma once

#include "common/text_buffer.h"

#include <array>
#include <string_view>

using MaskedUrl = std::array<wchar_t, 2600>;

// The URL, with or without a scheme, with "***" for everything that could be its password; terminated, and cut to fit.
//     Trace("%S", MaskUrlPassword(url).data());
MaskedUrl MaskUrlPassword(const wchar_t* url);

// A request, an answer or any other text, without the values of its Authorization lines and the passwords of its URLs.
HRESULT MaskCredentials(std::string_view text, CTextBuffer* pMasked);
