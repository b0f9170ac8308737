// The streaming phase: the key, then the encrypted data through the decryption stream into
// the object parser and the extraction.
#pragma once

namespace zentrel {

class run_extraction;

// With the layout read: obtains the key, then deciphers the encrypted data with
// decipher_parcel_data under the phase's progress dialog (cancel_flag polled after each
// chunk) into the object parser, whose objects the extraction carries out. The stream begins
// with the header's key id, block length and mode and is finished at the end (padding and the
// end of the last object checked, key material wiped). When an error ends the phase, the
// stream and the parser wipe the key schedule, the feedback register and the plaintext they
// hold as they go.
void run_streaming_phase(run_extraction& extraction);

}  // namespace zentrel
