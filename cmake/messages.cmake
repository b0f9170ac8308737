# Generates the message ids, the portable message table and the extractor's string table
# from core/base/messages.txt (one line per message: id, name, text, separated by tabs).
set(ZENTREL_MESSAGES_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/core/base/messages.txt)
set(ZENTREL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZENTREL_MESSAGES_SOURCE})

file(STRINGS ${ZENTREL_MESSAGES_SOURCE} zentrel_message_lines ENCODING UTF-8)
set(ids_body "")
set(table_body "")
set(rc_body "")
foreach(line IN LISTS zentrel_message_lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)\t([A-Z0-9_]+)\t(.*)$")
    message(FATAL_ERROR "messages.txt: malformed line: ${line}")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(text "${CMAKE_MATCH_3}")
  string(APPEND ids_body "    ${name} = ${id},\n")
  string(APPEND table_body "    {${name}, \"${text}\"},\n")
  # The resource compiler reads \n as a line feed but wants a quote doubled, not escaped.
  string(REPLACE "\\\"" "\"\"" rc_text "${text}")
  string(APPEND rc_body "    ${id}, \"${rc_text}\"\n")
endforeach()

file(MAKE_DIRECTORY ${ZENTREL_GENERATED_DIR}/core/base)
file(CONFIGURE OUTPUT ${ZENTREL_GENERATED_DIR}/core/base/message_ids.h CONTENT
"// Generated from core/base/messages.txt; edit that file instead.
#pragma once

#include <cstdint>

namespace zentrel {

enum message_id : std::uint16_t {
    MSG_NONE = 0,  // no message: success
@ids_body@};

}  // namespace zentrel
" @ONLY)
file(CONFIGURE OUTPUT ${ZENTREL_GENERATED_DIR}/core/base/message_texts.inc CONTENT
"// Generated from core/base/messages.txt; edit that file instead.
@table_body@" @ONLY)
file(CONFIGURE OUTPUT ${ZENTREL_GENERATED_DIR}/strings.rc CONTENT
"// Generated from core/base/messages.txt; edit that file instead.
#pragma code_page(65001)
STRINGTABLE
BEGIN
@rc_body@END
" @ONLY)
