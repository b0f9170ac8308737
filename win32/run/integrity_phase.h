// The integrity phase: the MD5 of the whole own file but its last 16 bytes must equal those
// 16 bytes before anything of the parcel is interpreted.
#pragma once

namespace zentrel {

// With own_file at position 0 and remaining_length = file_size - 16: digests the region in
// read_chunk_size pieces, polling cancel_flag after each, reads stored_digest from the last
// 16 bytes and compares. Fatal 18010 when they differ, 18000 on cancel; failed or short reads
// raise sys_error. Afterwards the file position is the end of the file.
void run_integrity_phase();

}  // namespace zentrel
