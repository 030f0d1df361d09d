#include "rtsp/media/h265_ref_pic_set.h"

namespace {

using RefPicSet = H265ShortTermRefPicSet;

// A distance counts modulo 2^32, so that none overflows; the standard keeps them within 16 bits.
int AddDistances(int a, int b)
{
    return static_cast<int>(static_cast<DWORD>(a) + static_cast<DWORD>(b));
}

int ToDistance(bool negative, DWORD magnitudeMinus1)
{
    return static_cast<int>(negative ? ~magnitudeMinus1 : magnitudeMinus1 + 1);
}

void ParseList(BitReader* reader, bool negative, RefPicSet::List* list)
{
    int deltaPoc = 0;
    for (RefPicSet::Picture& picture : std::span(list->pictures).first(list->count)) {
        deltaPoc = AddDistances(deltaPoc, ToDistance(negative, reader->ReadUe()));
        picture = {deltaPoc, reader->ReadFlag()};
    }
}

// One list of a predicted set: the reference set's pictures and its own one, moved by deltaRps, that come to lie on
// the list's side. They are visited from the far end of the other side, which leaves the list in order.
void DeriveList(BitReader* reader, const RefPicSet& reference, bool negative, RefPicSet* set)
{
    const int deltaRps = ToDistance(set->delta_rps_sign, set->abs_delta_rps_minus1);
    RefPicSet::List& list = negative ? set->negative : set->positive;
    const auto visit = [&](int referencePoc, size_t flag) {
        const int deltaPoc = AddDistances(referencePoc, deltaRps);
        if (!set->use_delta_flag[flag] || (negative ? deltaPoc >= 0 : deltaPoc <= 0))
            return;
        const DWORD index = reader->Limit(list.count, H265_MAX_LIST_PICTURES - 1);
        list.pictures[index] = {deltaPoc, set->used_by_curr_pic_flag[flag]};
        list.count = index + 1;
    };

    const RefPicSet::List& sameSide = negative ? reference.negative : reference.positive;
    const RefPicSet::List& otherSide = negative ? reference.positive : reference.negative;
    const size_t sameSideFlags = negative ? 0 : reference.negative.count;
    const size_t otherSideFlags = negative ? reference.negative.count : 0;
    for (size_t i = otherSide.count; i-- > 0;)
        visit(otherSide.pictures[i].delta_poc, otherSideFlags + i);
    visit(0, sameSide.count + otherSide.count);
    for (size_t i = 0; i < sameSide.count; ++i)
        visit(sameSide.pictures[i].delta_poc, sameSideFlags + i);
}

void DeriveInterRefPicSet(BitReader* reader, const RefPicSet& reference, RefPicSet* set)
{
    DeriveList(reader, reference, true, set);
    DeriveList(reader, reference, false, set);
}

void ParsePrediction(BitReader* reader, const RefPicSet& reference, RefPicSet* set)
{
    set->delta_rps_sign = reader->ReadFlag();
    set->abs_delta_rps_minus1 = reader->ReadUe();
    for (int i = 0; i <= reference.negative.count + reference.positive.count; ++i) {
        set->used_by_curr_pic_flag[i] = reader->ReadFlag();
        set->use_delta_flag[i] = set->used_by_curr_pic_flag[i] || reader->ReadFlag();
    }
}

}  // namespace

void ParseShortTermRefPicSet(BitReader* reader, const H265ShortTermRefPicSet* previous, H265ShortTermRefPicSet* set)
{
    set->inter_ref_pic_set_prediction_flag = previous && reader->ReadFlag();
    if (set->inter_ref_pic_set_prediction_flag) {
        ParsePrediction(reader, *previous, set);
        DeriveInterRefPicSet(reader, *previous, set);
        return;
    }

    set->negative.count = reader->ReadCount(H265_MAX_LIST_PICTURES);
    set->positive.count = reader->ReadCount(H265_MAX_LIST_PICTURES);
    ParseList(reader, true, &set->negative);
    ParseList(reader, false, &set->positive);
}
