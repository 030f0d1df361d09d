// The samples that a stream holds until the application asks for them.
#pragma once

#include "platform/com_ptr_list.h"
#include "platform/mf.h"

// Holds at most MAX_QUEUE_BYTES of memory: each sample counts its buffers' maximum lengths and SAMPLE_ENTRY_OVERHEAD,
// so that the bound holds however little of its buffer a frame fills. At that bound the oldest samples go, video up to
// the next sync point in the queue, and the first sample to come out after any gap is flagged as a discontinuity. It
// has no lock. What a sample, its buffer object, its attributes and its place in the queue take from the heap beside
// the buffer's memory. Under Wine that measured 370 bytes in 32-bit and 600 in 64-bit; the rest is room for a heap that
// spends more.
constexpr size_t SAMPLE_ENTRY_OVERHEAD = 1024;

class SampleQueue {
public:
    explicit SampleQueue(bool bVideo) : m_bVideo(bVideo) {}

    bool IsEmpty() const { return m_List.IsEmpty(); }
    size_t GetCount() const { return m_List.GetCount(); }
    IMFSample* GetFront() const { return m_List.GetFront(); }

    HRESULT Push(IMFSample* sample);
    // The queue must not be empty.
    ComPtr<IMFSample> Pop();
    void Clear();
    // For a sample that was dropped while the queue was empty.
    void NoteGap() { m_bGap = true; }

private:
    ComPtr<IMFSample> RemoveFront();
    void DropOldest();

    const bool m_bVideo;
    MediaFoundationSamples::ComPtrList<IMFSample> m_List;
    size_t m_nFootprint = 0;
    size_t m_nSyncPoints = 0;
    bool m_bGap = false;  // samples are missing in front of the first one
};
