#include "neural/Registry.h"

namespace neural::detail
{
// One entry per architecture unit; each defines its registration object.
extern const void* const linked_registrations[];
const void* const linked_registrations[] = { nullptr };
} // namespace neural::detail
