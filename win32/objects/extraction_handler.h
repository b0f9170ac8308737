// The extractor's object handler: carries out each object the parser reads.
#pragma once

#include "core/objects/object_stream.h"

namespace zentrel {

// Creates directories and writes files with their attributes and times, asking before it
// replaces existing files of TAG_FILE_ASK, and counts them for the summary; saves shortcuts,
// shows comments and screen pictures, and registers the uninstaller, logging what it creates
// after that.
object_handler& extraction_handler();

// Forgets the overwrite prompt's "all" answer (the parser's reset).
void reset_overwrite_answers();

}  // namespace zentrel
