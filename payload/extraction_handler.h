// The extractor's object handler: carries out each object the parser reads.
#pragma once

#include "payload/object_stream.h"

namespace zentrel {

// Creates directories and writes files with their attributes and times, asking before it
// replaces existing files of TAG_FILE_ASK; counts them for the summary. Objects this
// extractor does not handle yet end the run with "Unsupported object.".
object_handler& extraction_handler();

// Forgets the overwrite prompt's "all" answer (the parser's reset).
void reset_overwrite_answers();

}  // namespace zentrel
