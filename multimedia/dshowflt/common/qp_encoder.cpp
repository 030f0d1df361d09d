#include "common/qp_encoder.h"

#include <cstring>

namespace {

constexpr int LINE_BUFFER_SIZE = 100;
// Where a line breaks when it holds no space at or before the break position.
constexpr int LAST_SPACE_BREAK = 70;
constexpr int PLAIN_BREAK = 71;

bool IsLiteral(BYTE ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           (ch != '\0' && std::strchr(" %&'()*+,-./:;<>?_", ch) != nullptr);
}

bool IsBlank(BYTE ch)
{
    return ch == ' ' || ch == '\t';
}

}  // namespace

CVXQPEncoder::CVXQPEncoder() : CVXEncBase(true)
{
    if (SUCCEEDED(m_Line.Set(nullptr, LINE_BUFFER_SIZE)))
        m_Line.CBaseBuffer::Reset();
}

void CVXQPEncoder::Reset()
{
    m_nState = 0;
    m_nInput = 0;
    m_nOutput = 0;
    m_nLine = 0;
    m_nFinished = 0;
    m_nWritten = 0;
    m_Line.CBaseBuffer::Reset();
}

bool CVXQPEncoder::AppendToLine(const char* text, int n)
{
    if (FAILED(m_Line.Append(text, n)))
        return false;
    m_nLine = m_Line.Size();
    return true;
}

int CVXQPEncoder::FormatLine()
{
    char* line = reinterpret_cast<char*>(m_Line.Data());
    // m_nState: 1 once the start of the line has been looked at.
    if (m_nState == 0 && m_nLine >= 5) {
        m_nState = 1;
        const bool bFrom = m_bEscapeFrom && std::memcmp(line, "From ", 5) == 0;
        const bool bDot = m_bEscapeDot && line[0] == '.';
        CBuffer rest;
        if ((bFrom || bDot) && SUCCEEDED(rest.Set(line + 1, m_nLine - 1))) {
            const char escape[] = {'=', bFrom ? '4' : '2', bFrom ? '6' : 'E'};
            m_Line.CBaseBuffer::Reset();
            AppendToLine(escape, 3);
            AppendToLine(reinterpret_cast<const char*>(rest.Data()), rest.Size());
            line = reinterpret_cast<char*>(m_Line.Data());
        }
    }
    if (m_nLine < m_nLineLength)
        return m_nFinished = 0;
    int at = LAST_SPACE_BREAK;
    while (at > 0 && line[at] != ' ')
        --at;
    if (at > 0)
        return m_nFinished = at + 1;
    // Keeps an escape whole: "=" and two digits never straddle the break.
    at = PLAIN_BREAK;
    if (line[at - 1] == '=')
        at -= 1;
    else if (line[at - 2] == '=')
        at -= 2;
    return m_nFinished = at;
}

bool CVXQPEncoder::WriteLine(COutput* pOutput, bool bHardEnd)
{
    const int finished = bHardEnd ? m_nLine : m_nFinished;
    const BYTE* line = m_Line.Data();
    for (int i = 0; i < finished; ++i) {
        if (!pOutput->Put(line[i]))
            return false;
    }
    if (!bHardEnd && !pOutput->Put('='))
        return false;
    if (!pOutput->PutLineEnd(m_bCRLF))
        return false;
    CBuffer rest;
    if (FAILED(rest.Set(line + finished, m_nLine - finished)))
        return false;
    m_Line.CBaseBuffer::Reset();
    m_nLine = 0;
    m_nFinished = 0;
    m_nWritten = 0;
    m_nState = 0;
    return AppendToLine(reinterpret_cast<const char*>(rest.Data()), rest.Size());
}

bool CVXQPEncoder::EscapeTrailingSpace()
{
    if (m_nLine < 1 || !IsBlank(m_Line.Data()[m_nLine - 1]))
        return true;
    const BYTE blank = m_Line.Data()[m_nLine - 1];
    m_Line.SetSize(--m_nLine);
    const char escape[] = {'=', HEX_DIGITS[blank >> 4], HEX_DIGITS[blank & 15]};
    return AppendToLine(escape, 3);
}

int CVXQPEncoder::EncodeChars(const BYTE* src, int srcLen, COutput* pOutput)
{
    int taken = 0;
    while (taken < srcLen) {
        const BYTE ch = src[taken++];
        if (ch == '\r')
            continue;
        if (ch == '\n') {
            if (!EscapeTrailingSpace() || !WriteLine(pOutput, true))
                return -1;
            continue;
        }
        const char escape[] = {'=', HEX_DIGITS[ch >> 4], HEX_DIGITS[ch & 15]};
        const bool bAdded =
            IsLiteral(ch) ? AppendToLine(reinterpret_cast<const char*>(&ch), 1) : AppendToLine(escape, 3);
        if (!bAdded)
            return -1;
        while (FormatLine() > 0) {
            if (!WriteLine(pOutput, false))
                return -1;
        }
    }
    return taken;
}

int CVXQPEncoder::Encode(const BYTE* src, int srcLen, BYTE* dst, int dstLen)
{
    COutput output(this, dst, dstLen);
    m_nInput = EncodeChars(src, srcLen, &output);
    if (m_nInput >= 0)
        EndLastLine(&output);
    return m_nOutput = output.EndAndReset();
}

void CVXQPEncoder::EndLastLine(COutput* pOutput)
{
    if (m_nLine < 1)
        return;
    if (m_bFinalLineEnd) {
        if (EscapeTrailingSpace())
            WriteLine(pOutput, true);
    } else {
        m_nFinished = m_nLine;
        WriteLine(pOutput, false);
    }
}

void CVXQPEncoder::FinishEncode(BYTE* dst, int* pDstLen)
{
    COutput output(this, dst, dst ? *pDstLen : 0);
    EndLastLine(&output);
    *pDstLen = output.End();
}

int CVXQPEncoder::Decode(const BYTE* src, int srcLen, BYTE* dst, int dstLen)
{
    COutput output(this, dst, dstLen);
    // Spaces and tabs wait in the line buffer until it is known whether a line end follows them.
    auto flushBlanks = [this, &output] {
        for (int i = 0; i < m_Line.Size(); ++i)
            output.Put(m_Line.Data()[i]);
        m_Line.CBaseBuffer::Reset();
    };
    for (int i = 0; i < srcLen; ++i) {
        const BYTE ch = src[i];
        if (IsBlank(ch)) {
            m_Line.AppendByte(ch);
            continue;
        }
        if (ch == '\r' || ch == '\n') {
            m_Line.CBaseBuffer::Reset();
            if (ch == '\r' && i + 1 < srcLen && src[i + 1] == '\n')
                ++i;
            output.PutLineEnd(m_bCRLF);
            continue;
        }
        flushBlanks();
        if (ch != '=') {
            output.Put(ch);
            continue;
        }
        int after = i + 1;
        while (after < srcLen && IsBlank(src[after]))
            ++after;
        if (after == srcLen || src[after] == '\r' || src[after] == '\n') {
            // A soft line break.
            if (after < srcLen && src[after] == '\r' && after + 1 < srcLen && src[after + 1] == '\n')
                ++after;
            i = after;
            continue;
        }
        const int high = i + 2 < srcLen ? HexDigitValue(src[i + 1]) : -1;
        const int low = i + 2 < srcLen ? HexDigitValue(src[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            output.Put(static_cast<BYTE>(high << 4 | low));
            i += 2;
        } else {
            output.Put(ch);
        }
    }
    m_nOutput = output.End();
    return m_nOutput;
}

void CVXQPEncoder::FinishDecode(BYTE* dst, int* pDstLen)
{
    COutput output(this, dst, dst ? *pDstLen : 0);
    for (int i = 0; i < m_Line.Size(); ++i)
        output.Put(m_Line.Data()[i]);
    m_Line.CBaseBuffer::Reset();
    *pDstLen = output.End();
}
