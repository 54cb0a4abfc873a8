# bash completion for carousel-service and carousel-sim: options, the port
# numbers 1 to 9, log files (*.jsonl), public keys (*.pem) and folders. Installed under each
# program's name in bash-completion's completions folder.
#
# The options, and what each one's value is, are read from the program's own
# --help at every completion, so the list cannot drift from the program.

# _carousel_options PROGRAM: one "OPTION [VALUE]" line per option, from the
# option column of the program's --help ("--log [FILE]", "--check N",
# "--help"): a line that begins with an option names it, its value, and any
# other options that follow on the same line before the description.
_carousel_options() {
  "$1" --help 2>/dev/null | awk '
    /^[[:space:]]+-/ {
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^-[a-zA-Z],$/) continue
        if ($i !~ /^--[a-z][a-z0-9-]*[a-z0-9],?$/) break
        name = $i
        sub(/,$/, "", name)
        value = ""
        if (i < NF && $(i + 1) ~ /^\[?[A-Z]+\]?$/) value = $(++i)
        if (!(name in seen)) print name, value
        seen[name] = 1
      }
    }'
}

# _carousel_files WORD [EXTENSION]: folders and files (with EXTENSION only).
# Names are taken line by line, never split or globbed again.
_carousel_files() {
  local name
  compopt -o filenames 2>/dev/null
  if [ -z "${2:-}" ]; then
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$1")
    return
  fi
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$1")
  while IFS= read -r name; do
    [ -d "$name" ] || COMPREPLY+=("$name")
  done < <(compgen -f -X "!*.$2" -- "$1")
}

# _carousel_complete PROGRAM NAME: the completion of the word at COMP_CWORD
# for the program (run as PROGRAM) whose name is NAME.
_carousel_complete() {
  local program=$1 name=$2
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  local options
  options=$(_carousel_options "$program") || return 0
  # Where "=" breaks words, --log=FI comes as "--log" "=" "FI".
  local option="" value=$cur prefix=""
  if [ "$cur" = "=" ]; then
    option=$prev value=""
  elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} value=${cur#*=} prefix="$option="
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(echo "$options" | cut -d' ' -f1)" -- "$cur"))
    return 0
  elif [ "$prev" = "--" ] && [ "$COMP_CWORD" -gt 1 ]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}  # --log -- -odd-name.jsonl
  else
    option=$prev
  fi
  local kind
  kind=$(echo "$options" | awk -v o="$option" '$1 == o { gsub(/[][]/, "", $2); print $2 }')
  case "$name:$kind" in
    carousel-service:FILE) _carousel_files "$value" jsonl ;;
    carousel-service:N) COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9" -- "$value")) ;;
    carousel-service:KEYFILE) _carousel_files "$value" pem ;;
    *:FORMAT) COMPREPLY=($(compgen -W "text json csv html" -- "$value")) ;;
    *:FILE | *:PATH) _carousel_files "$value" ;;
  esac
  if [ -n "$prefix" ]; then
    local i
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$prefix${COMPREPLY[i]}; done
  fi
  return 0
}

_carousel_service() { _carousel_complete "$1" carousel-service; }
_carousel_sim() { _carousel_complete "$1" carousel-sim; }
complete -F _carousel_service carousel-service
complete -F _carousel_sim carousel-sim
