// The message table: every text the extractor shows to a person, by string-table id.
// The same texts are compiled into the extractor's string table, so a message id means the
// same words in the extractor and in the command-line tool.
#pragma once

#include "core/base/message_ids.h"

namespace zentrel {

// The UTF-8 text of a message, with its line feeds and quotes; an empty string for an id
// that is not in the table.
const char* message_text(message_id id);

}  // namespace zentrel
