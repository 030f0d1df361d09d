// The trace facility's process-wide objects, in one file so that their order is certain: the holder is built first and
// closed last, after the process stopwatch is gone, so that a line traced while the stopwatch goes still finds the
// writer.
#include "common/stopwatch.h"
#include "common/trace_writer.h"

CTraceHolder g_TraceHolder;
CElapsedTimer g_ProcessTimer(nullptr, -1, nullptr);
