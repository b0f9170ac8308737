/*
 * Finds a message's text by scanning the included entries in order; the first matching id wins,
 * and an unknown id gives an empty string.
 */
#include "core/base/message_table.h"

namespace zentrel {
namespace {

struct message_entry {
    message_id id;
    const char* text;
};

const message_entry message_entries[] = {
#include "core/base/message_texts.inc"
};

}  // namespace

const char* message_text(message_id id) {
    for (const message_entry& entry : message_entries) {
        if (entry.id == id) return entry.text;
    }
    return "";
}

}  // namespace zentrel
