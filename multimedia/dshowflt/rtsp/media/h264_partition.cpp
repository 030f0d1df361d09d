/*
 * Allocates and frees the buffers that payloads are parsed from, and traces decoder errors. Each
 * partition owns a Bitstream, which owns its byte buffer, so deleting the array frees the whole
 * chain. Load fills a buffer and returns a reader that points into it, valid until the next Load
 * or FreePartition.
 */
#include "rtsp/media/h264_partition.h"

#include "common/byte_reader.h"
#include "common/trace.h"
#include "rtsp/media/nal_unit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

constexpr int DECODER_ERROR_NO_MEMORY = 100;

DataPartition* FailAllocation(const char* what)
{
    ReportDecoderError(DECODER_ERROR_NO_MEMORY, "AllocPartition: Memory allocation for %s failed", what);
    return nullptr;
}

}  // namespace

BitReader Bitstream::Load(std::span<const BYTE> payload)
{
    BYTE* const buffer = pStreamBuffer.get();
    // Working on a copy leaves the caller's payload untouched. Nothing here checks the size:
    // AllocPartition must have been given at least payload.size().
    std::copy(payload.begin(), payload.end(), buffer);
    return BitReader(AsBytes(buffer, RBSPtoSODB(buffer, static_cast<int>(payload.size()))));
}

DataPartition* AllocPartition(int n, size_t bufferSize)
{
    // Holds the array until it is complete, so a failure halfway frees the partitions already
    // filled.
    std::unique_ptr<DataPartition[]> partitions(new (std::nothrow) DataPartition[n]);
    if (!partitions)
        return FailAllocation("Data Partition");

    for (DataPartition& partition : std::span(partitions.get(), n)) {
        partition.pBitstream.reset(new (std::nothrow) Bitstream);
        if (!partition.pBitstream)
            return FailAllocation("Bitstream");
        // A size of 0 still gives a non-null pointer, so an empty payload is not mistaken for a
        // lack of memory.
        partition.pBitstream->pStreamBuffer.reset(new (std::nothrow) BYTE[bufferSize]);
        if (!partition.pBitstream->pStreamBuffer)
            return FailAllocation("streamBuffer");
    }
    return partitions.release();
}

void FreePartition(DataPartition* partitions, int /*n*/)
{
    delete[] partitions;
}

void ReportDecoderError(int /*code*/, const char* format, ...)
{
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format ? format : "szFormat is NULL!!!\n", arguments);
    va_end(arguments);
    // The finished message goes in as an argument, so percent signs in it are not read as format
    // codes.
    Trace("---------------------- %s\n", message);
}

void ReportOutOfMemory(const char* where)
{
    ReportDecoderError(DECODER_ERROR_NO_MEMORY, "Could not allocate memory: %s", where);
}
