#pragma once

#include <atomic>
#include <cstdio>

// Static buffers for trace texts, used in turn, so that several texts can stand in one trace call.
template <unsigned COUNT, unsigned SIZE>
class TextRing {
public:
    template <class... Arguments>
    const char* Format(const char* format, Arguments... arguments)
    {
        char* text = m_Texts[m_nNext++ % COUNT];
        std::snprintf(text, SIZE - 1, format, arguments...);
        return text;
    }

private:
    std::atomic<unsigned> m_nNext = 0;
    char m_Texts[COUNT][SIZE] = {};
};
