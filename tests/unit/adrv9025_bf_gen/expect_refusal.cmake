# Runs the generator on TABLE; prints "refused: <message>" when it stops with a fault, and fails
# when it accepts the table.
execute_process(COMMAND ${GEN} ${TABLE} ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "the generator accepted ${TABLE}")
endif()
get_filename_component(dir ${TABLE} DIRECTORY)
string(REPLACE "${dir}/" "" err "${err}")
message("refused: ${err}")
