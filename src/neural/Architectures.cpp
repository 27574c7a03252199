#include "neural/Registry.h"

namespace neural::detail
{
// One entry per architecture unit; each defines its registration object.
extern const ModelConfigRegistration lstm_registration;
extern const ModelConfigRegistration linear_registration;
extern const ModelConfigRegistration convnet_registration;

extern const void* const linked_registrations[];
const void* const linked_registrations[] = { &lstm_registration, &linear_registration, &convnet_registration };
} // namespace neural::detail
