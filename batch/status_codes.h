// The batch library's status codes for the core's acceptance decisions,
// and their descriptions.
#ifndef QUENLITE_BATCH_STATUS_CODES_H
#define QUENLITE_BATCH_STATUS_CODES_H

#include "series/sphere_check.h"

namespace quenlite {
namespace batch {

// The positive QUENLITE_ code of a rejection, QUENLITE_OK for accepted.
int status_code(SphereStatus status);

// Plain words for a code of either sign (see quenlite_status_text).
const char* status_text(int code);

}  // namespace batch
}  // namespace quenlite

#endif
