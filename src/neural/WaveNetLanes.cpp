#include "neural/WaveNetLanes.h"

#include "neural/WaveNetLayers.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>

// Packet types carry alignment attributes that template arguments drop; harmless here.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace neural::wavenet
{
namespace
{
using Packet = Eigen::internal::packet_traits<float>::type;
constexpr int kLanes = Eigen::internal::unpacket_traits<Packet>::size;
using Eigen::internal::padd;
using Eigen::internal::pmadd;
using Eigen::internal::ploadu;
using Eigen::internal::pset1;
using Eigen::internal::pstoreu;

// Output rows summed together over three vectors of samples: twelve sums in flight hide the
// multiply-add latency, and seven loads feed twelve multiply-adds, with all sixteen vector
// registers in use.
constexpr int kGroup = 4;
constexpr int kTile = 3;

// Frames per stretch of a layer: whole tiles.
constexpr int kChunk = 8 * kTile * kLanes;

// A row stride for rows of this many frames: whole vectors, and an odd number of cache lines
// so that the rows of one frame fall in different sets (power-of-two strides stack them all
// in a few).
long padded_stride(long frames)
{
    const long line = 64 / static_cast<long>(sizeof(float));
    long stride = (frames + line - 1) / line * line;
    if ((stride / line) % 2 == 0)
        stride += line;
    return stride;
}

// What the packet form does for one lane.
inline float madd(float a, float b, float c)
{
#ifdef __FMA__
    return std::fma(a, b, c);
#else
    return a * b + c;
#endif
}

// A signal of rows of samples: row r, frame t at data[r * stride + t].
struct Rows
{
    const float* data;
    long stride;
};

struct Weights
{
    const float *conv, *mixin, *bias, *layer1x1, *layer1x1_bias;
    int kernel, dilation, condition_rows;
};

// z = taps (oldest first) + condition + bias, for V vectors of samples from x and condition.
template <int C, int V>
void mix_tile(const Weights& w, Rows x, Rows condition, float* z, long z_stride)
{
    for (int g = 0; g < C / kGroup; ++g)
    {
        Packet acc[kGroup][V];
        for (auto& row : acc)
            for (auto& v : row)
                v = pset1<Packet>(0.0f);
        for (int k = 0; k < w.kernel; ++k)
        {
            const float* xk = x.data - static_cast<long>(w.kernel - 1 - k) * w.dilation;
            const float* wk = w.conv + (static_cast<long>(k) * C + g * kGroup) * C;
            for (int i = 0; i < C; ++i)
            {
                Packet xv[V];
                for (int v = 0; v < V; ++v)
                    xv[v] = ploadu<Packet>(xk + i * x.stride + v * kLanes);
                for (int o = 0; o < kGroup; ++o)
                {
                    const Packet wv = pset1<Packet>(wk[i * kGroup + o]);
                    for (int v = 0; v < V; ++v)
                        acc[o][v] = pmadd(wv, xv[v], acc[o][v]);
                }
            }
        }
        const float* wm = w.mixin + g * kGroup * w.condition_rows;
        for (int j = 0; j < w.condition_rows; ++j)
        {
            Packet cv[V];
            for (int v = 0; v < V; ++v)
                cv[v] = ploadu<Packet>(condition.data + j * condition.stride + v * kLanes);
            for (int o = 0; o < kGroup; ++o)
            {
                const Packet wv = pset1<Packet>(wm[j * kGroup + o]);
                for (int v = 0; v < V; ++v)
                    acc[o][v] = pmadd(wv, cv[v], acc[o][v]);
            }
        }
        for (int o = 0; o < kGroup; ++o)
        {
            const Packet b = pset1<Packet>(w.bias[g * kGroup + o]);
            for (int v = 0; v < V; ++v)
                pstoreu(z + (g * kGroup + o) * z_stride + v * kLanes, padd(acc[o][v], b));
        }
    }
}

// The same for one frame.
template <int C>
void mix_frame(const Weights& w, Rows x, Rows condition, float* z, long z_stride)
{
    for (int r = 0; r < C; ++r)
    {
        const int g = r / kGroup, o = r % kGroup;
        float sum = 0.0f;
        for (int k = 0; k < w.kernel; ++k)
        {
            const float* xk = x.data - static_cast<long>(w.kernel - 1 - k) * w.dilation;
            const float* wk = w.conv + (static_cast<long>(k) * C + g * kGroup) * C;
            for (int i = 0; i < C; ++i)
                sum = madd(wk[i * kGroup + o], xk[i * x.stride], sum);
        }
        const float* wm = w.mixin + g * kGroup * w.condition_rows;
        for (int j = 0; j < w.condition_rows; ++j)
            sum = madd(wm[j * kGroup + o], condition.data[j * condition.stride], sum);
        z[r * z_stride] = sum + w.bias[r];
    }
}

// head += z; out = x + 1x1(z) + its bias. With Tanh, z is activated here first (the
// activation's own kernel, so the values are those of its pass over the whole block).
template <int C, int V, bool Tanh>
void out_tile(const Weights& w, Rows z, Rows x, float* head, long head_stride, float* out, long out_stride)
{
    for (int r = 0; r < C; ++r)
        for (int v = 0; v < V; ++v)
        {
            float* zr = const_cast<float*>(z.data) + r * z.stride + v * kLanes;
            Packet zv = ploadu<Packet>(zr);
            if (Tanh)
            {
                zv = Eigen::internal::ptanh(zv);
                pstoreu(zr, zv);
            }
            float* h = head + r * head_stride + v * kLanes;
            pstoreu(h, padd(ploadu<Packet>(h), zv));
        }
    for (int g = 0; g < C / kGroup; ++g)
    {
        Packet acc[kGroup][V];
        for (int o = 0; o < kGroup; ++o)
            for (int v = 0; v < V; ++v)
                acc[o][v] = ploadu<Packet>(x.data + (g * kGroup + o) * x.stride + v * kLanes);
        const float* wg = w.layer1x1 + g * kGroup * C;
        for (int i = 0; i < C; ++i)
        {
            Packet zv[V];
            for (int v = 0; v < V; ++v)
                zv[v] = ploadu<Packet>(z.data + i * z.stride + v * kLanes);
            for (int o = 0; o < kGroup; ++o)
            {
                const Packet wv = pset1<Packet>(wg[i * kGroup + o]);
                for (int v = 0; v < V; ++v)
                    acc[o][v] = pmadd(wv, zv[v], acc[o][v]);
            }
        }
        for (int o = 0; o < kGroup; ++o)
        {
            const Packet b = pset1<Packet>(w.layer1x1_bias[g * kGroup + o]);
            for (int v = 0; v < V; ++v)
                pstoreu(out + (g * kGroup + o) * out_stride + v * kLanes, padd(acc[o][v], b));
        }
    }
}

template <int C>
void out_frame(const Weights& w, Rows z, Rows x, float* head, long head_stride, float* out, long out_stride)
{
    for (int r = 0; r < C; ++r)
        head[r * head_stride] += z.data[r * z.stride];
    for (int r = 0; r < C; ++r)
    {
        const int g = r / kGroup, o = r % kGroup;
        const float* wg = w.layer1x1 + g * kGroup * C;
        float sum = x.data[r * x.stride];
        for (int i = 0; i < C; ++i)
            sum = madd(wg[i * kGroup + o], z.data[i * z.stride], sum);
        out[r * out_stride] = sum + w.layer1x1_bias[r];
    }
}

Rows shifted(Rows rows, long t) { return { rows.data + t, rows.stride }; }

// Tiles of kTile vectors of samples, the rest in two, then one, then single frames.
template <typename Step, typename Frame>
void over_frames(int n, Step step, Frame frame)
{
    int t = 0;
    for (; t + kTile * kLanes <= n; t += kTile * kLanes)
        step.template operator()<kTile>(t);
    if (t + 2 * kLanes <= n)
    {
        step.template operator()<2>(t);
        t += 2 * kLanes;
    }
    for (; t + kLanes <= n; t += kLanes)
        step.template operator()<1>(t);
    for (; t < n; ++t)
        frame(t);
}

// One stretch of frames of a layer; z holds rows of z_stride (whole vectors, so that the
// activation runs on them as one flat block).
template <int C>
void run_chunk(const Weights& w, const activations::Activation& activation, bool tanh, Rows x, Rows condition,
               float* z, long z_stride, float* head, long head_stride, float* out, long out_stride, int n)
{
    over_frames(
        n, [&]<int V>(long t) { mix_tile<C, V>(w, shifted(x, t), shifted(condition, t), z + t, z_stride); },
        [&](long t) { mix_frame<C>(w, shifted(x, t), shifted(condition, t), z + t, z_stride); });
    const Rows zr { z, z_stride };
    const auto frame = [&](long t) {
        out_frame<C>(w, shifted(zr, t), shifted(x, t), head + t, head_stride, out + t, out_stride);
    };
    if (!tanh)
    {
        activation.apply(z, static_cast<long>(C) * z_stride);
        over_frames(
            n,
            [&]<int V>(long t) {
                out_tile<C, V, false>(w, shifted(zr, t), shifted(x, t), head + t, head_stride, out + t, out_stride);
            },
            frame);
        return;
    }
    // The frames that go one by one are activated first in a padded block of whole vectors.
    const int first = n - n % kLanes;
    if (first < n)
    {
        alignas(64) float rest[C * kLanes];
        const int count = n - first;
        for (int r = 0; r < C; ++r)
            std::copy_n(z + r * z_stride + first, count, rest + r * count);
        activation.apply(rest, static_cast<long>(C) * count);
        for (int r = 0; r < C; ++r)
            std::copy_n(rest + r * count, count, z + r * z_stride + first);
    }
    over_frames(
        n,
        [&]<int V>(long t) {
            out_tile<C, V, true>(w, shifted(zr, t), shifted(x, t), head + t, head_stride, out + t, out_stride);
        },
        frame);
}

// Long blocks go in stretches, so that z stays in the first-level cache between its passes.
template <int C>
void run_layer(const Weights& w, const activations::Activation& activation, bool tanh, Rows x, Rows condition,
               float* z, float* head, long head_stride, float* out, long out_stride, int n)
{
    for (int t = 0; t < n; t += kChunk)
    {
        const int count = std::min(kChunk, n - t);
        run_chunk<C>(w, activation, tanh, shifted(x, t), shifted(condition, t), z, padded_stride(count), head + t,
                     head_stride, out + t, out_stride, count);
    }
}

// Between a column per frame (src or dst, with its column stride) and a row per channel
// (stride given). Whole squares of lanes x lanes go through registers.
template <bool ToRows>
void turn(float* columns, long column_stride, float* rows, long row_stride, long channels, int n)
{
    long r = 0;
    for (; r + kLanes <= channels; r += kLanes)
    {
        long t = 0;
        for (; t + kLanes <= n; t += kLanes)
        {
            Eigen::internal::PacketBlock<Packet, kLanes> square;
            for (int j = 0; j < kLanes; ++j)
                square.packet[j] = ToRows ? ploadu<Packet>(columns + (t + j) * column_stride + r)
                                          : ploadu<Packet>(rows + (r + j) * row_stride + t);
            Eigen::internal::ptranspose(square);
            for (int j = 0; j < kLanes; ++j)
                if (ToRows)
                    pstoreu(rows + (r + j) * row_stride + t, square.packet[j]);
                else
                    pstoreu(columns + (t + j) * column_stride + r, square.packet[j]);
        }
        for (; t < n; ++t)
            for (long j = r; j < r + kLanes; ++j)
                if (ToRows)
                    rows[j * row_stride + t] = columns[t * column_stride + j];
                else
                    columns[t * column_stride + j] = rows[j * row_stride + t];
    }
    for (; r < channels; ++r)
        for (long t = 0; t < n; ++t)
            if (ToRows)
                rows[r * row_stride + t] = columns[t * column_stride + r];
            else
                columns[t * column_stride + r] = rows[r * row_stride + t];
}

void to_rows(ConstMatrixRef src, float* dst, long dst_stride, int n)
{
    turn<true>(const_cast<float*>(src.data()), src.outerStride(), dst, dst_stride, src.rows(), n);
}

void to_columns(const float* src, long src_stride, MatrixRef dst, int n)
{
    turn<false>(dst.data(), dst.outerStride(), const_cast<float*>(src), src_stride, dst.rows(), n);
}

bool any_film(const LayerArrayParams& p)
{
    for (const FiLMParams* f : { &p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film, &p.input_mixin_post_film,
                                 &p.activation_pre_film, &p.activation_post_film, &p.layer1x1_post_film,
                                 &p.head1x1_post_film })
        if (f->active)
            return true;
    return false;
}
} // namespace

bool LaneStack::suits(const LayerArrayParams& p)
{
    // Eight channels fill a vector on the general path; sixteen fill two with the same loads
    // per multiply-add there, which the tiles here still beat.
    if ((p.channels != 8 && p.channels != 16) || p.bottleneck != p.channels || p.num_layers() == 0 || any_film(p)
        || !p.layer1x1.active || p.layer1x1.groups != 1 || p.head1x1.active || p.groups_input != 1
        || p.groups_input_mixin != 1)
        return false;
    for (int i = 0; i < p.num_layers(); ++i)
    {
        const auto& type = p.activation_configs.at(static_cast<size_t>(i)).type;
        // PReLU may weigh each channel differently; the others treat every sample alike.
        if (p.gating_modes.at(static_cast<size_t>(i)) != GatingMode::none || p.kernel_sizes.at(static_cast<size_t>(i)) < 1
            || !type || *type == activations::ActivationType::PReLU)
            return false;
    }
    return true;
}

LaneStack::LaneStack(const LayerArrayParams& p) : channels_(p.channels), condition_rows_(p.condition_size)
{
    stages_.resize(static_cast<size_t>(p.num_layers()));
    for (size_t i = 0; i < stages_.size(); ++i)
    {
        auto& s = stages_[i];
        s.kernel = p.kernel_sizes[i];
        s.dilation = p.dilations[i];
        s.lookback = (s.kernel - 1) * s.dilation;
    }
}

void LaneStack::set_max_block_size(int m)
{
    // Room for a few short blocks, so that the history moves back only now and then.
    const int room = std::max(m, std::min(4 * m, 1024));
    for (auto& s : stages_)
    {
        s.history = Matrix::Zero(padded_stride(room + 2 * s.lookback), channels_);
        s.write_position = s.lookback;
    }
    // Rows of these run along the rows of a matrix of frames x channels.
    stride_ = padded_stride(m);
    z_ = Matrix::Zero(padded_stride(std::min(m, kChunk)), channels_);
    head_ = Matrix::Zero(stride_, channels_);
    out_ = Matrix::Zero(stride_, channels_);
    condition_ = Matrix::Zero(stride_, condition_rows_);
}

void LaneStack::set_weights(const std::vector<Layer>& layers)
{
    const int C = channels_;
    for (size_t l = 0; l < stages_.size(); ++l)
    {
        auto& s = stages_[l];
        const Layer& layer = layers[l];
        const Conv1D& conv = layer.conv();
        const Conv1x1& mixin = layer.input_mixin();
        const Conv1x1& one = *layer.layer1x1();
        s.activation = layer.activation();
        s.tanh = dynamic_cast<const activations::ActivationTanh*>(s.activation.get()) != nullptr;
        s.conv.assign(static_cast<size_t>(s.kernel * C * C), 0.0f);
        s.mixin.assign(static_cast<size_t>(C * condition_rows_), 0.0f);
        s.layer1x1.assign(static_cast<size_t>(C * C), 0.0f);
        for (int r = 0; r < C; ++r)
        {
            const int g = r / kGroup, o = r % kGroup;
            for (int k = 0; k < s.kernel; ++k)
                for (int i = 0; i < C; ++i)
                    s.conv[static_cast<size_t>(((k * C + g * kGroup) * C) + i * kGroup + o)] = conv.weight(k)(r, i);
            for (int j = 0; j < condition_rows_; ++j)
                s.mixin[static_cast<size_t>(g * kGroup * condition_rows_ + j * kGroup + o)] = mixin.weight()(r, j);
            for (int i = 0; i < C; ++i)
                s.layer1x1[static_cast<size_t>(g * kGroup * C + i * kGroup + o)] = one.weight()(r, i);
        }
        s.bias.assign(conv.bias().data(), conv.bias().data() + C);
        s.layer1x1_bias.assign(one.bias().data(), one.bias().data() + C);
    }
}

float* LaneStack::Stage::next_block(int channels, int n)
{
    const long length = history.rows();
    if (length < write_position + n)
    {
        // The kept frames lie after the first 2 x lookback, so source and destination never overlap.
        for (int r = 0; r < channels; ++r)
        {
            float* row = history.data() + r * length;
            std::copy_n(row + write_position - lookback, lookback, row);
        }
        write_position = lookback;
    }
    return history.data() + write_position;
}

void LaneStack::process(ConstMatrixRef x, ConstMatrixRef condition, MatrixRef head, MatrixRef out, int n)
{
    to_rows(x, stages_.front().next_block(channels_, n), stages_.front().history.rows(), n);
    to_rows(head, head_.data(), stride_, n);
    Rows cond { condition.data(), 1 };
    if (condition_rows_ > 1 || condition.outerStride() != 1)
    {
        to_rows(condition, condition_.data(), stride_, n);
        cond = { condition_.data(), stride_ };
    }
    for (size_t l = 0; l < stages_.size(); ++l)
    {
        Stage& s = stages_[l];
        const bool last = l + 1 == stages_.size();
        float* next = last ? out_.data() : stages_[l + 1].next_block(channels_, n);
        const long next_stride = last ? stride_ : stages_[l + 1].history.rows();
        const Weights w { s.conv.data(), s.mixin.data(), s.bias.data(), s.layer1x1.data(), s.layer1x1_bias.data(),
                          s.kernel, s.dilation, condition_rows_ };
        const auto run = channels_ == 8 ? run_layer<8> : run_layer<16>;
        run(w, *s.activation, s.tanh, { s.current(), s.history.rows() }, cond, z_.data(), head_.data(), stride_, next,
            next_stride, n);
        s.write_position += n;
    }
    to_columns(out_.data(), stride_, out, n);
    to_columns(head_.data(), stride_, head, n);
}
} // namespace neural::wavenet
