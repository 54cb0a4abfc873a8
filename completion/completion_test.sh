#!/usr/bin/env bash
# Runs the bash completion as bash does, with COMP_WORDS and COMP_CWORD set,
# against the built programs, and checks its answers.
# usage: completion_test.sh COMPLETION_FILE CAROUSEL_SERVICE CAROUSEL_SIM
set -euo pipefail
completion=$(realpath "$1") service=$(realpath "$2") sim=$(realpath "$3")
failures=0

# complete WORD...: the answers, one a line, sorted, for the last word
# (the word being completed, possibly empty).
complete_words() {
  (
    # shellcheck source=/dev/null
    source "$completion"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    local function
    function=$(complete -p "$(basename "$1")" | sed -n 's/^complete -F \([^ ]*\) .*/\1/p')
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
  )
}

# expect WHAT EXPECTED WORD...: the answers for the words are EXPECTED (lines,
# in any order).
expect() {
  local what=$1 expected=$2
  shift 2
  local got
  got=$(complete_words "$@")
  expected=$(echo "$expected" | sed '/^$/d' | sort)
  if [ "$got" = "$expected" ]; then
    echo "completion: $what: ok"
  else
    echo "completion: $what: FAILED"
    diff <(echo "$expected") <(echo "$got") | sed 's/^/  /' || true
    failures=$((failures + 1))
  fi
}

# The options as the manual-page check reads them (man/options_match.sh):
# every --option that --help names.
help_options() { "$1" --help | grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/logs" "$scratch/logs/2026"
touch "$scratch/logs/a.jsonl" "$scratch/logs/b.txt" "$scratch/logs/with space.jsonl" "$scratch/-odd.jsonl" \
  "$scratch/logs/lab.pem"
# A name that is a pattern, matching the files beside it: given back as it is.
touch "$scratch/logs/[ab].jsonl"
cd "$scratch/logs"

expect "every option of carousel-service --help, no other" "$(help_options "$service")" "$service" --
expect "every option of carousel-sim --help, no other" "$(help_options "$sim")" "$sim" --
expect "an option from its beginning" "--check" "$service" --ch
expect "the options again after an optional value" "--format" "$service" --log --fo
expect "port numbers for --check" "$(seq 1 9)" "$service" --check ""
expect "a port number begun" "3" "$service" --check 3
expect "log files and folders for --log" "$(printf '%s\n' 2026 '[ab].jsonl' a.jsonl 'with space.jsonl')" "$service" --log ""
expect "log files and folders for --verify, begun" "$(printf '%s\n' a.jsonl)" "$service" --verify a
expect "log files for --log=, = breaking the word" "$(printf '%s\n' 2026 '[ab].jsonl' a.jsonl 'with space.jsonl')" \
  "$service" --log = ""
expect "log files right after --log=" "$(printf '%s\n' 2026 '[ab].jsonl' a.jsonl 'with space.jsonl')" "$service" --log =
expect "a log file after --log --" "$(printf '%s\n' ../-odd.jsonl)" "$service" --log -- ../-
expect "formats for --format" "$(printf '%s\n' csv html json text)" "$service" --format ""
expect "public keys and folders for --key" "$(printf '%s\n' 2026 lab.pem)" "$service" --verify a.jsonl --key ""
expect "nothing for a free text" "" "$service" --ticket ""
expect "nothing where the program takes no argument" "" "$service" ""
expect "any file and folder for the simulator's --trace" "$(printf '%s\n' 2026 '[ab].jsonl' a.jsonl b.txt lab.pem 'with space.jsonl')" \
  "$sim" --trace ""
expect "no port numbers for the simulator's numbers" "" "$sim" --levels ""
expect "the simulator's options from their beginning" "$(printf '%s\n' --silence-ms --silence-rate --silent --silent-after)" \
  "$sim" --sil

[ "$failures" -eq 0 ] || { echo "completion: $failures checks failed"; exit 1; }
