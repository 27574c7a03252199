#include "neural/Registry.h"

namespace neural::detail
{
// One entry per architecture unit; each defines its registration object.
extern const ModelConfigRegistration wavenet_registration;
extern const ModelConfigRegistration container_registration;

extern const void* const linked_registrations[];
const void* const linked_registrations[] = { &wavenet_registration, &container_registration };
} // namespace neural::detail
