/*
 * Encodes and decodes Base64 as a state machine whose state is the position within a group of four
 * characters. While encoding, GROUP_0 to GROUP_2 each take one input byte, and the later writing
 * states need none. While decoding, the same four group states count sextets instead. Both
 * directions share the state and the pending value, so Reset must come between them.
 */
#include "common/base64.h"

#include <array>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The marks are negative, so they cannot be mistaken for a sextet from 0 to 63.
constexpr int SKIP = -1;
constexpr int END = -2;
constexpr int BAD = -3;

// The sextet of each byte, or one of the marks above.
constexpr std::array<int, 256> MakeValues()
{
    std::array<int, 256> values = {};
    values.fill(BAD);
    for (int i = 0; i < 64; ++i)
        values[static_cast<BYTE>(ALPHABET[i])] = i;
    for (const char space : {'\t', '\n', '\f', '\r', ' '})
        values[static_cast<BYTE>(space)] = SKIP;
    values['='] = END;
    return values;
}

constexpr std::array<int, 256> VALUES = MakeValues();

// The mask lets WriteWithoutInput pass a whole byte, of which the low six bits count.
BYTE Letter(int sextet)
{
    return static_cast<BYTE>(ALPHABET[sextet & 63]);
}

}  // namespace

void CVXBase64Encoder::Reset()
{
    m_nState = GROUP_0;
    m_nInput = 0;
    m_nOutput = 0;
    m_nLineCount = 0;
    m_nPending = 0;
}

// The state moves on only after Put succeeds, so a refused character is tried again by the next
// call, even between CR and LF. True means that the coder wants input or is finished.
bool CVXBase64Encoder::WriteWithoutInput(COutput* pOutput)
{
    for (;;) {
        switch (m_nState) {
        case GROUP_3:
            if (!pOutput->Put(Letter(m_nPending)))
                return false;
            ++m_nLineCount;
            // Tested only after a whole group, so a line breaks at a multiple of four characters.
            if (m_nLineCount >= m_nLineLength) {
                m_nLineCount = 0;
                m_nState = m_bCRLF ? WRITE_CR : WRITE_LF;
            } else {
                m_nState = GROUP_0;
            }
            break;
        case WRITE_CR:
            if (!pOutput->Put('\r'))
                return false;
            m_nState = WRITE_LF;
            break;
        case WRITE_LF:
            if (!pOutput->Put('\n'))
                return false;
            m_nState = GROUP_0;
            break;
        default:
            return true;
        }
    }
}

int CVXBase64Encoder::Encode(const BYTE* src, int srcLen, BYTE* dst, int dstLen)
{
    COutput output(this, dst, dstLen);
    if (m_nState <= WRITE_LF) {
        // WriteWithoutInput stands first in the condition so that it also runs after the last
        // byte, writing a full group's fourth letter. The bytes 4D 61 6E give sextets 19, 22, 5
        // and 46, "TWFu".
        for (m_nInput = 0; WriteWithoutInput(&output) && m_nInput < srcLen;) {
            const int b = src[m_nInput];
            BYTE letter = 0;
            if (m_nState == GROUP_0)
                letter = Letter(b >> 2);
            else if (m_nState == GROUP_1)
                letter = Letter((m_nPending & 3) << 4 | b >> 4);
            else
                letter = Letter((m_nPending & 15) << 2 | b >> 6);
            if (!output.Put(letter))
                break;
            ++m_nInput;
            ++m_nLineCount;
            m_nPending = b;
            ++m_nState;
        }
        // A state above GROUP_2 means that output was refused or the coder was already finished,
        // so no padding may follow.
        if (m_nInput >= srcLen && m_nState <= GROUP_2)
            Finish(&output);
    }
    return m_nOutput = output.EndAndReset();
}

void CVXBase64Encoder::Finish(COutput* pOutput)
{
    bool bDone = true;
    // One byte left over gives two letters and "==", as 4D gives "TQ=="; two give three letters
    // and "=".
    if (m_nState == GROUP_1) {
        ++m_nLineCount;
        bDone = pOutput->Put(Letter((m_nPending & 3) << 4)) && pOutput->Put('=') && pOutput->Put('=');
    } else if (m_nState == GROUP_2) {
        ++m_nLineCount;
        bDone = pOutput->Put(Letter((m_nPending & 15) << 2)) && pOutput->Put('=');
    }
    // The count is 0 just after a line end and for empty input, so the final line end adds no
    // blank line.
    if (bDone && (m_nLineCount >= m_nLineLength || (m_bFinalLineEnd && m_nLineCount > 0)))
        pOutput->PutLineEnd(m_bCRLF);
    m_nLineCount = 0;
    m_nState = FINISHED;
}

void CVXBase64Encoder::FinishEncode(BYTE* dst, int* pDstLen)
{
    COutput output(this, dst, dst ? *pDstLen : 0);
    if (m_nState <= WRITE_LF && WriteWithoutInput(&output))
        Finish(&output);
    *pDstLen = output.End();
}

int CVXBase64Encoder::Decode(const BYTE* src, int srcLen, BYTE* dst, int dstLen)
{
    BYTE* out = dst;
    if (!dst && FAILED(GetOutput(nullptr, 0, &out, &dstLen)))
        return 0;
    int written = 0;
    // Room for the largest result is checked once, so the loop can write without further tests.
    if (srcLen >= 0 && dstLen >= GetBase64DecodedSize(srcLen)) {
        for (m_nInput = 0; m_nInput < srcLen && m_nState <= GROUP_3; ++m_nInput) {
            const int value = VALUES[src[m_nInput]];
            if (value == SKIP)
                continue;
            if (value < 0) {
                m_nState = value == END ? FINISHED : BAD_CHARACTER;
                break;
            }
            // The first sextet of a group is only stored. For "TWFu", 19 and 22 give 77, the byte
            // 4D; the casts drop bits used by the byte before.
            if (m_nState == GROUP_1)
                out[written++] = static_cast<BYTE>(m_nPending << 2 | value >> 4);
            else if (m_nState == GROUP_2)
                out[written++] = static_cast<BYTE>(m_nPending << 4 | value >> 2);
            else if (m_nState == GROUP_3)
                out[written++] = static_cast<BYTE>(m_nPending << 6 | value);
            m_nPending = value;
            m_nState = (m_nState + 1) % 4;
        }
    }
    m_nInput = 0;
    m_nOutput = written;
    // A group cannot run on into the next call when the caller gives the buffer. Otherwise the
    // state, even a finished one, is still set on return.
    if (dst)
        Reset();
    else
        SetSize(written);
    return written;
}
