// The MD5 message digest (RFC 1321).
#pragma once

#include "platform/win.h"

struct MD5_CTX {
    DWORD bitCount[2];  // low word first
    DWORD state[4];
    BYTE block[64];
    BYTE digest[16];  // written by MD5Final
};

void MD5Init(MD5_CTX* pContext);
void MD5Update(MD5_CTX* pContext, const void* data, size_t size);
void MD5Final(MD5_CTX* pContext);
// Mixes one block into the state.
void MD5Transform(DWORD (&state)[4], const BYTE (&block)[64]);
