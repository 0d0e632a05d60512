# Runs PROGRAM, a QtTest program of this repository, with a watchdog of two seconds: its class
# HangTest, whose test function never returns, must be ended by QtTest's watchdog as a failure
# within the minute, saying so; its class ThrowTest, whose test function lets an exception out (run
# after another class, as in a program of many), must end as a failure within the minute, its abort
# handled once. Neither may have a debugger attached to it first (tests/support/QtTestRegistry.h).
# The limit only stops a program that hangs: the program ends in seconds when all is well.
#
#   cmake -DPROGRAM=<path> -P WatchdogEnds.cmake
if(NOT PROGRAM)
  message(FATAL_ERROR "PROGRAM is not set")
endif()
set(ENV{QTEST_FUNCTION_TIMEOUT} 2000)

execute_process(COMMAND "${PROGRAM}" PassTest ThrowTest RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(said "${out}${err}")
if(result MATCHES "timeout")
  string(SUBSTRING "${said}" 0 2000 start)
  message(FATAL_ERROR "A test function that let an exception out did not end its program within a minute:\n${start}")
endif()
if(result STREQUAL "0")
  message(FATAL_ERROR "A test function that let an exception out passed:\n${said}")
endif()
string(REGEX MATCHALL "Received signal" signals "${said}")
list(LENGTH signals signalCount)
if(signalCount GREATER 1)
  string(SUBSTRING "${said}" 0 2000 start)
  message(FATAL_ERROR "The abort after an exception was handled ${signalCount} times:\n${start}")
endif()

execute_process(COMMAND "${PROGRAM}" HangTest RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(said "${out}${err}")
if(result MATCHES "timeout")
  message(FATAL_ERROR "A test function that never returns was not ended by QtTest's watchdog within a minute:\n${said}")
endif()
if(result STREQUAL "0")
  message(FATAL_ERROR "A test function that never returns passed:\n${said}")
endif()
if(NOT said MATCHES "Test function timed out")
  message(FATAL_ERROR "The program ended (${result}), but not by QtTest's watchdog:\n${said}")
endif()
if(said MATCHES "=== Stack trace ===")
  message(FATAL_ERROR "QtTest ran a debugger on the timed-out program before it ended:\n${said}")
endif()
message(STATUS "The hung test function ended as a failure (${result}), without a debugger run on it.")
