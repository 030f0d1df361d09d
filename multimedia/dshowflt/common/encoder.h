// Streaming coders between bytes and a 7-bit text form. Each is a buffer that can receive its own output: an operation
// given no destination grows that buffer in steps of 1,240 bytes and writes there, from its start; one given a
// destination stops at its end. An encoder is a local object of one caller.
#pragma once

#include "common/buffer.h"

class CVXEncBase : public CBuffer {
public:
    static constexpr int OWN_OUTPUT_STEP = 1240;

    // Writes what is still pending at the end of the input, and adds its length to *pDstLen.
    virtual void FinishEncode(BYTE* dst, int* pDstLen) = 0;
    virtual void FinishDecode(BYTE* dst, int* pDstLen) = 0;
    // Clears the coding state; the own buffer keeps its memory.
    virtual void Reset() = 0;
    // Each returns the number of characters or bytes written.
    virtual int Encode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) = 0;
    // Hands over the own buffer's output when dstLen holds it, then resets: its size, else -1.
    virtual int GetEncoded(BYTE* dst, int dstLen);
    virtual int Decode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) = 0;
    virtual int GetDecoded(BYTE* dst, int dstLen);

    // The text as UTF-8; 0 when it cannot be converted.
    int EncodeWide(const wchar_t* text, int length, BYTE* dst, int dstLen);
    int DecodeWide(const wchar_t* text, int length, BYTE* dst, int dstLen);
    // n when the own buffer could grow by n, else -1.
    int EnsureRoom(int n);
    // dst as it is, or, without one, the own buffer grown by a step.
    HRESULT GetOutput(BYTE* dst, int dstLen, BYTE** pOut, int* pLength);

protected:
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    // The value of a hexadecimal digit of either case; -1 for another character.
    static int HexDigitValue(BYTE ch);

    explicit CVXEncBase(bool bFinalLineEnd) : m_bFinalLineEnd(bFinalLineEnd) {}
    // The text's UTF-8 bytes, without a terminator.
    static HRESULT ToUtf8(const wchar_t* text, int length, CBuffer* pUtf8);

    // The output of one operation: the caller's, or the own buffer, which grows as it fills.
    class COutput {
    public:
        COutput(CVXEncBase* pOwner, BYTE* dst, int dstLen);
        bool Put(BYTE value);
        bool PutLineEnd(bool bCRLF) { return (!bCRLF || Put('\r')) && Put('\n'); }
        int Written() const { return m_nWritten; }
        bool IsOwn() const { return m_bOwn; }
        // Sets the own buffer's size to what was written.
        int End();
        // Ends the operation: the coder is reset after output into the caller's buffer.
        int EndAndReset();

    private:
        CVXEncBase* m_pOwner;
        BYTE* m_pData;
        int m_nRoom;
        int m_nWritten = 0;
        bool m_bOwn;
    };

    int m_nLineLength = 72;  // characters on an output line before a line end
    BYTE m_bCRLF = FALSE;    // line ends are CR LF rather than LF
    BYTE m_bFinalLineEnd;    // the output ends with a line end
};

constexpr int GetBase64EncodedSize(int n)
{
    return (n + 2) / 3 * 4;
}

constexpr int GetBase64DecodedSize(int n)
{
    return (n + 3) / 4 * 3;
}
