# cmake -DPAGE=<man page> -P check-man.cmake: fails when groff has anything
# at all to say about the page (every warning category enabled).
execute_process(COMMAND groff -ww -z -man ${PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -ww -z -man ${PAGE} (status ${rc}):\n${out}${err}")
endif()
