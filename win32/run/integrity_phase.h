// The integrity phase: the MD5 of the whole own file but its last 16 bytes must equal those
// 16 bytes before anything of the parcel is interpreted.
#pragma once

namespace zentrel {

// Digests own_file with verify_parcel_digest under the phase's progress dialog (cancel_flag
// polled after each chunk). Fatal 18010 when the digests differ, 18000 on cancel; failed or
// short reads raise sys_error.
void run_integrity_phase();

}  // namespace zentrel
