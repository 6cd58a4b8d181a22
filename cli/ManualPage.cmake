# Makes the manual page of clipwright-cli: the hand-written page with the engine's options, as the
# program lists them (--help-man), in place of its marker.
# Called with -DCLI=program -DTEMPLATE=page.in -DOUTPUT=page.
execute_process(COMMAND ${CLI} --help-man OUTPUT_VARIABLE options RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR options STREQUAL "")
  message(FATAL_ERROR "${CLI} --help-man gave no option list (${result})")
endif()
file(READ ${TEMPLATE} page)
string(FIND "${page}" "@ENGINE_OPTIONS@\n" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no @ENGINE_OPTIONS@ line")
endif()
string(REPLACE "@ENGINE_OPTIONS@\n" "${options}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
