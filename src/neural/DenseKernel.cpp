#include "neural/DenseKernel.h"

#include <Eigen/Core>

// Packet types carry alignment attributes that template arguments drop; harmless here.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace neural::kernel
{
namespace
{
// Eigen's packet layer: the widest float vector of the target (and its half, for narrow
// layers), with fused multiply-adds where the target has them.
using FullPacket = Eigen::internal::packet_traits<float>::type;
using HalfPacket = Eigen::internal::packet_traits<float>::half;
template <typename Packet>
constexpr int kLanes = Eigen::internal::unpacket_traits<Packet>::size;
using Eigen::internal::padd;
using Eigen::internal::pmadd;
using Eigen::internal::ploadu;
using Eigen::internal::pset1;
using Eigen::internal::pstoreu;

struct Target
{
    int rows; // of the whole weight matrices: their column stride
    const Operand* operands;
    int count;
    const float* bias;
    const float* addend;
    long addend_stride;
    float* out;
    long out_stride;
};

// P packets of rows from row0, for C frames from t0. The C x P sums stay in registers; C is
// chosen so that enough independent sums are in flight to hide the multiply-add latency.
template <typename Packet, int P, int C>
inline void packet_tile(const Target& d, int row0, long t0)
{
    Packet acc[C][P];
    if (d.addend != nullptr)
        for (int j = 0; j < C; ++j)
            for (int p = 0; p < P; ++p)
                acc[j][p] = ploadu<Packet>(d.addend + (t0 + j) * d.addend_stride + row0 + p * kLanes<Packet>);
    else
        for (int j = 0; j < C; ++j)
            for (int p = 0; p < P; ++p)
                acc[j][p] = Eigen::internal::pzero(acc[j][p]);
    for (int k = 0; k < d.count; ++k)
    {
        const Operand& op = d.operands[k];
        const float* x = op.input + t0 * op.input_stride;
        for (int c = 0; c < op.inner; ++c)
        {
            const float* wc = op.weight + static_cast<long>(c) * d.rows + row0;
            Packet w[P];
            for (int p = 0; p < P; ++p)
                w[p] = ploadu<Packet>(wc + p * kLanes<Packet>);
            for (int j = 0; j < C; ++j)
            {
                const Packet xv = pset1<Packet>(x[j * op.input_stride + c]);
                for (int p = 0; p < P; ++p)
                    acc[j][p] = pmadd(w[p], xv, acc[j][p]);
            }
        }
    }
    for (int p = 0; p < P; ++p)
    {
        const Packet b = d.bias != nullptr ? ploadu<Packet>(d.bias + row0 + p * kLanes<Packet>) : pset1<Packet>(0.0f);
        for (int j = 0; j < C; ++j)
        {
            if (d.bias != nullptr)
                acc[j][p] = padd(acc[j][p], b);
            pstoreu(d.out + (t0 + j) * d.out_stride + row0 + p * kLanes<Packet>, acc[j][p]);
        }
    }
}

template <typename Packet, int P>
void packet_band(const Target& d, int row0, int n)
{
    constexpr int C = P >= 2 ? 4 : 8;
    int t = 0;
    for (; t + C <= n; t += C)
        packet_tile<Packet, P, C>(d, row0, t);
    for (; t < n; ++t)
        packet_tile<Packet, P, 1>(d, row0, t);
}

// Fewer rows than a packet holds: plain sums, one row and frame at a time.
void scalar_band(const Target& d, int row0, int n)
{
    for (long t = 0; t < n; ++t)
        for (int r = row0; r < d.rows; ++r)
        {
            float sum = d.addend != nullptr ? d.addend[t * d.addend_stride + r] : 0.0f;
            for (int k = 0; k < d.count; ++k)
            {
                const Operand& op = d.operands[k];
                const float* x = op.input + t * op.input_stride;
                for (int c = 0; c < op.inner; ++c)
                    sum += op.weight[static_cast<long>(c) * d.rows + r] * x[c];
            }
            if (d.bias != nullptr)
                sum += d.bias[r];
            d.out[t * d.out_stride + r] = sum;
        }
}
} // namespace

void dense(int rows, const Operand* operands, int count, const float* bias, const float* addend, long addend_stride,
           float* out, long out_stride, int n)
{
    const Target d { rows, operands, count, bias, addend, addend_stride, out, out_stride };
    constexpr int full = kLanes<FullPacket>, half = kLanes<HalfPacket>;
    int row0 = 0;
    for (; rows - row0 >= 2 * full; row0 += 2 * full)
        packet_band<FullPacket, 2>(d, row0, n);
    if (rows - row0 >= full)
    {
        packet_band<FullPacket, 1>(d, row0, n);
        row0 += full;
    }
    if (half < full && rows - row0 >= half)
    {
        packet_band<HalfPacket, 1>(d, row0, n);
        row0 += half;
    }
    if (row0 < rows)
        scalar_band(d, row0, n);
}
} // namespace neural::kernel
