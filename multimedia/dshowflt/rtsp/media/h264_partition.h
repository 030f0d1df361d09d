// The H.264 decoder's working memory for the payload of a unit, and its error reports.
#pragma once

#include "rtsp/media/bit_reader.h"

#include <memory>

struct Bitstream {
    // Copies a payload that fits the stream buffer and gives a reader over it, without its trailing zeros.
    BitReader Load(std::span<const BYTE> payload);

    std::unique_ptr<BYTE[]> pStreamBuffer;
};

struct DataPartition {
    std::unique_ptr<Bitstream> pBitstream;
};

// An array of n partitions, each with its stream buffer; null, after a report, when memory runs out.
DataPartition* AllocPartition(int n, size_t bufferSize);
void FreePartition(DataPartition* partitions, int n);

// Both only trace. A message is cut at 1,023 characters.
void ReportDecoderError(int code, const char* format, ...);
void ReportOutOfMemory(const char* where);
