#include "neural/Registry.h"

namespace neural::detail
{
// One entry per architecture unit; each defines its registration object.
extern const ModelConfigRegistration wavenet_registration;
extern const ModelConfigRegistration container_registration;
extern const ModelConfigRegistration lstm_registration;
extern const ModelConfigRegistration linear_registration;
extern const ModelConfigRegistration convnet_registration;
// The slimmable WaveNet has no name of its own: the WaveNet parser hands over to it.
struct SlimmableWavenetRegistration;
extern const SlimmableWavenetRegistration slimmable_wavenet_registration;

extern const void* const linked_registrations[];
const void* const linked_registrations[] = { &wavenet_registration, &container_registration, &lstm_registration,
                                             &linear_registration, &convnet_registration,
                                             &slimmable_wavenet_registration };
} // namespace neural::detail
