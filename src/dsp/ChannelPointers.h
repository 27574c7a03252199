#pragma once

namespace dsp
{
// True when every one of the count channel pointers is there (no pointers needed for none).
template <typename Sample>
inline bool channelsPresent (Sample* const* channelData, int count) noexcept
{
    if (count <= 0)
        return true;
    if (channelData == nullptr)
        return false;
    for (int c = 0; c < count; ++c)
        if (channelData[c] == nullptr)
            return false;
    return true;
}
} // namespace dsp
