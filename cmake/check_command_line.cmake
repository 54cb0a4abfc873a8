# The command-line conventions of both programs, run as
#   cmake -DPROGRAM=<path> -DNAME=<program name> -DVERSION=<project version> [-DLAUNCHER=<command>]
#         -P check_command_line.cmake
# (LAUNCHER, its words joined by |, runs a cross-compiled program, e.g. under wine.)
# --version/-V and --help/-h answer on standard output with status 0, but only
# when nothing else beside them is wrong; anything else is refused on standard
# error with a hint to --help and status 2. "--" ends the options.

string(REPLACE "." "\\." version_pattern "${VERSION}")
string(REPLACE "|" ";" launcher "${LAUNCHER}")
set(refusal "^${NAME}: unknown option \"([^\"]*)\" \\(see --help\\)\n$")
set(unexpected "^${NAME}: unexpected argument \"([^\"]*)\" \\(see --help\\)\n$")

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
expect(2 "^$" "${unexpected}" COM1)
expect(2 "^$" "${refusal}" --frobnicate --help)
expect(0 "^${NAME} ${version_pattern}\n$" "^$" -V)
expect(0 "^Usage: ${NAME} .*--help.*--version" "^$" -h)
expect(2 "^$" "${refusal}" --version --bogus)
expect(2 "^$" "${refusal}" --help -x)
expect(2 "^$" "${unexpected}" -- --help)
expect(2 "^$" "^${NAME}: --help takes no value\n$" --help=yes)
if(NAME STREQUAL "carousel-service")
  # --log FILE, --log=FILE and --log -- FILE name the same file.
  expect(2 "^$" "cannot read /nonexistent/a\\.jsonl" --log /nonexistent/a.jsonl)
  expect(2 "^$" "cannot read /nonexistent/a\\.jsonl" --log=/nonexistent/a.jsonl)
  expect(2 "^$" "cannot read -a\\.jsonl" --log -- -a.jsonl)
  expect(2 "^$" "${unexpected}" --log a.jsonl -- b.jsonl)
  # --check takes one port, 1 to 9; --format goes with it; the port commands go one at a time.
  expect(2 "^$" "^${NAME}: --check takes a port number from 1 to 9, not \"0\"\n$" --check 0)
  expect(2 "^$" "^${NAME}: --check takes a port number from 1 to 9, not \"10\"\n$" --check=10)
  expect(2 "^$" "^${NAME}: --check takes a port number from 1 to 9, not \"COM1\"\n$" --check COM1)
  expect(2 "^$" "^${NAME}: --format takes text or json with --check, not \"csv\"\n$" --check 1 --format csv)
  expect(2 "^$" "^${NAME}: --log, --history, --verify, --list-ports and --check go one at a time\n$" --list-ports --check 1)
  expect(2 "^$" "^${NAME}: --log, --history, --verify, --list-ports and --check go one at a time\n$" --log --list-ports)
  expect(2 "^$" "^${NAME}: --ticket and --site go with a session or --check, not with --list-ports\n$" --list-ports --site Lab)
  expect(2 "^$" "^${NAME}: --all goes with --history\n$" --log --all)
  if(LAUNCHER)
    # Where Windows users type it.
    expect(0 "^Usage: ${NAME} " "^$" "/?")
  endif()
endif()
