#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace neural
{
// Running position in a model's flat weight vector. Every read is bounded: a vector that is
// too short fails with an exception instead of reading past its end.
class WeightIterator
{
public:
    explicit WeightIterator(const std::vector<float>& weights)
        : begin_(weights.data()), pos_(weights.data()), end_(weights.data() + weights.size())
    {
    }

    float next()
    {
        if (pos_ == end_)
            throw std::runtime_error("Weight mismatch: provided " + std::to_string(total())
                                     + " weights, but the model expects more.");
        return *pos_++;
    }

    size_t consumed() const { return static_cast<size_t>(pos_ - begin_); }
    size_t total() const { return static_cast<size_t>(end_ - begin_); }
    size_t remaining() const { return static_cast<size_t>(end_ - pos_); }

private:
    const float* begin_;
    const float* pos_;
    const float* end_;
};
} // namespace neural
