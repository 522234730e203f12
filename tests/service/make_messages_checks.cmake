# MakeMessages.cmake stops the build on a dictionary it cannot take texts
# from, naming the text, and writes nothing then:
#   cmake -DSOURCE=<project> -DWORK=<folder> -P make_messages_checks.cmake
# Cases: the shipped dictionary without one event text's entry; with a
# Portuguese translation that drops an insertion string; and the shipped
# dictionary as it is, which gives a message table.
set(table ${SOURCE}/src/service/EventTable.h)
set(script ${SOURCE}/src/service/MakeMessages.cmake)
file(READ ${SOURCE}/data/Quillon.dic shipped)
set(text "The service could not start its thread (error %d): %s")
file(MAKE_DIRECTORY ${WORK})

function(run name dictionary expect_ok expected)
  file(WRITE ${WORK}/${name}.dic "${dictionary}")
  file(REMOVE ${WORK}/${name}.mc)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DDICTIONARY=${WORK}/${name}.dic
                          -DOUTPUT=${WORK}/${name}.mc -P ${script}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \r\n]+" " " err "${err}")
  if(expect_ok)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/${name}.mc)
      message(FATAL_ERROR "${name}: failed: ${err}")
    endif()
    file(READ ${WORK}/${name}.mc mc)
    string(FIND "${mc}" "${expected}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${name}: the message table lacks ${expected}")
    endif()
  else()
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: the generator accepted it")
    endif()
    if(EXISTS ${WORK}/${name}.mc)
      message(FATAL_ERROR "${name}: a message table was written")
    endif()
    string(FIND "${err}" "${expected}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${name}: the error does not say \"${expected}\": ${err}")
    endif()
  endif()
  message(STATUS "${name}: as expected")
endfunction()

string(FIND "${shipped}" "<NATIVE>${text}</NATIVE>" at)
if(at LESS 0)
  message(FATAL_ERROR "the shipped dictionary has no entry \"${text}\"")
endif()
string(REPLACE "<NATIVE>${text}</NATIVE>" "<NATIVE>Something else</NATIVE>" missing "${shipped}")
run(missing "${missing}" FALSE "event ServiceThreadFailed \"${text}\" has no pt-PT translation")

string(REPLACE "linha de execução (erro %d): %s</PT-PT>" "linha de execução (erro %d)</PT-PT>" dropped "${shipped}")
run(dropped "${dropped}" FALSE "its translations take 2 and 1 insertion strings")

run(shipped "${shipped}" TRUE "MessageId=103\nSeverity=Error\nSymbolicName=EVENT_ServiceThreadFailed\nLanguage=English\nThe service could not start its thread (error %1): %2%0\n.\nLanguage=Portuguese\nO serviço não conseguiu iniciar a sua linha de execução (erro %1): %2%0\n")
