#include "rtsp/mfsource/sample_queue.h"

#include "common/buffer_list.h"

namespace {

// The value that the pins give MFSampleExtension_Discontinuity.
constexpr UINT32 DISCONTINUITY = 2;

size_t GetFootprint(IMFSample* sample)
{
    DWORD length = 0;
    sample->GetTotalLength(&length);
    return QUEUE_ENTRY_OVERHEAD + length;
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
        sample->SetUINT32(MFSampleExtension_Discontinuity, DISCONTINUITY);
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
