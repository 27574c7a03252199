#pragma once

namespace dunmere
{
// A processor whose restore can say whether it took the bytes; plug-in layers that can tell
// the host so ask for it. Nothing to link: the layer only needs the type.
class StateTaker
{
public:
    virtual ~StateTaker() = default;
    // Restores the state; false when the bytes are refused and the playing state is kept.
    virtual bool takeState (const void* data, int sizeInBytes) = 0;
};
} // namespace dunmere
