# The command-line conventions of both programs, run as
#   cmake -DPROGRAM=<path> -DNAME=<program name> -DVERSION=<project version> [-DLAUNCHER=<command>]
#         -P check_command_line.cmake
# (LAUNCHER, its words joined by |, runs a cross-compiled program, e.g. under wine.)
# --version and --help answer on standard output with status 0; anything else
# is refused on standard error with a hint to --help and status 2.

string(REPLACE "." "\\." version_pattern "${VERSION}")
string(REPLACE "|" ";" launcher "${LAUNCHER}")
set(refusal "^${NAME}: unknown option \"([^\"]*)\" \\(see --help\\)\n$")

# expect(status stdout-pattern stderr-pattern args...): one run of the program.
function(expect status stdout_pattern stderr_pattern)
  execute_process(COMMAND ${launcher} "${PROGRAM}" ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  if(NOT got STREQUAL status OR NOT out MATCHES "${stdout_pattern}" OR NOT err MATCHES "${stderr_pattern}")
    message(SEND_ERROR "${NAME} ${ARGN}: expected status ${status}, standard output matching "
                       "'${stdout_pattern}' and standard error matching '${stderr_pattern}'; got status "
                       "${got}\nstandard output:\n${out}\nstandard error:\n${err}")
  endif()
endfunction()

expect(0 "^${NAME} ${version_pattern}\n$" "^$" --version)
expect(0 "^Usage: ${NAME} .*--help.*--version" "^$" --help)
expect(2 "^$" "${refusal}" --frobnicate)
expect(2 "^$" "${refusal}" COM1)
expect(2 "^$" "${refusal}" --frobnicate --help)
