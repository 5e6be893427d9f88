/*
 * Both hooks start switched off: null, and a fill outside 0..255.
 */
#include "imaging/core/testhooks.h"

namespace testhooks {
bool (*FailAllocation)(int width, int height) = nullptr;
int UnwrittenFill = -1;
} // namespace testhooks
