# Fails when docs/levels.md is not the table the level tool makes from the landed files.
execute_process(COMMAND ${TOOL} run --out ${OUT} RESULT_VARIABLE rules)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${DOC} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/levels.md is out of date: run quobiland-levels run --out docs/levels.md")
endif()
if(rules)
  message(FATAL_ERROR "a level breaks a rule of the campaign (see the table's last lines)")
endif()
