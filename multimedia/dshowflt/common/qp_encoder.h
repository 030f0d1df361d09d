// Quoted-printable (RFC 2045): lines of at most 72 characters joined by soft line breaks, and every byte that may not
// stand in mail as "=" with two hexadecimal digits.
#pragma once

#include "common/encoder.h"

class CVXQPEncoder : public CVXEncBase {
public:
    CVXQPEncoder();

    // Ends the last line: with a line end, escaping a space or tab before it, or else with a soft line break.
    void FinishEncode(BYTE* dst, int* pDstLen) override;
    // Writes the spaces and tabs still held back.
    void FinishDecode(BYTE* dst, int* pDstLen) override;
    void Reset() override;
    // Encodes the whole input and ends its last line.
    int Encode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) override;
    int Decode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) override;

    // Escapes at a line start and breaks a line that has grown to the line length; gives the length of the part
    // that is finished.
    virtual int FormatLine();
    // Encodes input bytes into the line buffer up to a line end, which ends the line; returns the bytes taken.
    virtual int EncodeChars(const BYTE* src, int srcLen, COutput* pOutput);
    // Writes the finished part of the line, and a soft or a real line end, and keeps the rest.
    virtual bool WriteLine(COutput* pOutput, bool bHardEnd);

private:
    bool AppendToLine(const char* text, int n);
    bool EscapeTrailingSpace();
    void EndLastLine(COutput* pOutput);

    int m_nState = 0;
    int m_nInput = 0;
    int m_nOutput = 0;
    int m_nLine = 0;             // length of the line being built
    BYTE m_bEscapeFrom = FALSE;  // escape the F of "From " at a line start
    BYTE m_bEscapeDot = FALSE;   // escape a "." at a line start
    int m_nFinished = 0;         // end of the finished part of the line
    int m_nWritten = 0;          // part of the line already written out
    CBuffer m_Line;              // 100 bytes, zeroed
};
