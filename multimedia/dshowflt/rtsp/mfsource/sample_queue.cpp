#include "rtsp/mfsource/sample_queue.h"

#include "common/buffer_list.h"
#include "rtsp/mfsource/sample_flags.h"

namespace {

// The memory that a queued sample keeps: all of its buffers, whatever part of them the frame fills, beside the sample
// itself. A buffer's maximum length is what it holds.
size_t GetFootprint(IMFSample* sample)
{
    size_t footprint = SAMPLE_ENTRY_OVERHEAD;
    DWORD count = 0;
    sample->GetBufferCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IMFMediaBuffer> buffer;
        DWORD capacity = 0;
        if (SUCCEEDED(sample->GetBufferByIndex(i, buffer.Put())) && SUCCEEDED(buffer->GetMaxLength(&capacity)))
            footprint += capacity;
    }
    return footprint;
}

bool IsSyncPoint(IMFSample* sample)
{
    UINT32 value = 0;
    return SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &value)) && value != 0;
}

}  // namespace

HRESULT SampleQueue::Push(IMFSample* sample)
{
    RETURN_IF_FAILED(m_List.InsertBack(sample));
    m_nFootprint += GetFootprint(sample);
    m_nSyncPoints += IsSyncPoint(sample);
    while (m_nFootprint > MAX_QUEUE_BYTES && GetCount() > 1)
        DropOldest();
    return S_OK;
}

ComPtr<IMFSample> SampleQueue::Pop()
{
    ComPtr<IMFSample> sample = RemoveFront();
    if (std::exchange(m_bGap, false))
        sample->SetUINT32(MFSampleExtension_Discontinuity, SAMPLE_DISCONTINUITY);
    return sample;
}

void SampleQueue::Clear()
{
    m_List.Clear();
    m_nFootprint = 0;
    m_nSyncPoints = 0;
    m_bGap = false;
}

ComPtr<IMFSample> SampleQueue::RemoveFront()
{
    ComPtr<IMFSample> sample = m_List.RemoveFront();
    m_nFootprint -= GetFootprint(sample.Get());
    m_nSyncPoints -= IsSyncPoint(sample.Get());
    return sample;
}

// Pictures that build on a dropped one go with it. Without a sync point in sight they stay, since a camera that
// refreshes its picture gradually never sends another.
void SampleQueue::DropOldest()
{
    do {
        RemoveFront();
    } while (m_bVideo && m_nSyncPoints > 0 && !IsSyncPoint(GetFront()));
    m_bGap = true;
}
