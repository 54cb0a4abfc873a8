# The stages of a test run, sourced by scripts/test.sh. A stage runs either
# in the foreground (a build: the next stage needs it) or beside the others
# in the background (tests that mostly wait on the simulator's timing). Each
# stage's output goes to its own log; a background stage's log is shown once
# it ended. The first failure stops the run, and every run ends with one
# table of its stages: when each started, its seconds, its CPU seconds.
#
#   stage NAME COMMAND...         runs COMMAND now, shows its output as it goes
#   stage_beside NAME 'COMMAND'   starts the shell command line beside the rest
#   stage_results                 shows the background stages that ended
#   stage_wait                    waits for every background stage
#   stage_table                   prints the table (also on every exit)

stage_dir=$(mktemp -d)
stage_t0=$(date +%s)
# A background stage runs under this wrapper, which notes the stage's end,
# status and CPU time even when its command fails.
cat >"$stage_dir/beside" <<'WRAPPER'
#!/usr/bin/env bash
# beside COMMAND BASE START
set -eo pipefail
base=$2 start=$3
trap 'rc=$?; times >"$base.cpu"; echo "$start $(date +%s) $rc" >"$base.time"' EXIT
eval "$1"
WRAPPER
chmod +x "$stage_dir/beside"
stage_names=()
declare -A stage_pid=()

# _stage_record NAME START RC: notes a stage's end (its CPU seconds come from
# the `times` its wrapper wrote).
_stage_record() {
  echo "$2 $(date +%s) $3" >"$stage_dir/$1.time"
}

# _stage_cpu NAME: user + system seconds of the stage's processes.
_stage_cpu() {
  # `times` prints the shell's own line, then its children's: "0m1.5s 0m0.3s".
  [ -f "$stage_dir/$1.cpu" ] || { echo "-"; return; }
  sed -n 2p "$stage_dir/$1.cpu" | awk '{
    n = 0
    for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] }
    printf "%d", n + 0.5 }'
}

stage_table() {
  [ ${#stage_names[@]} -gt 0 ] || return 0
  echo
  printf '%-24s %8s %8s %8s  %s\n' "stage" "start s" "seconds" "CPU s" "result"
  local name start end rc result
  for name in "${stage_names[@]}"; do
    if [ -f "$stage_dir/$name.time" ]; then
      read -r start end rc <"$stage_dir/$name.time"
      if [ "$rc" -eq 0 ]; then result=passed; else result="FAILED ($rc)"; fi
      printf '%-24s %8d %8d %8s  %s\n' "$name" $((start - stage_t0)) $((end - start)) "$(_stage_cpu "$name")" "$result"
    else
      read -r start _ <"$stage_dir/$name.start"
      printf '%-24s %8d %8s %8s  %s\n' "$name" $((start - stage_t0)) "-" "-" "not finished"
    fi
  done
  printf '%-24s %8s %8d\n' "whole run" "" $(($(date +%s) - stage_t0))
}

_stage_stop_all() {
  local name
  for name in "${!stage_pid[@]}"; do
    # Each background stage leads a process group of its own.
    kill -TERM -- "-${stage_pid[$name]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}

_stage_exit() {
  local rc=$? name
  # After a failure the stages still beside it are stopped; what they wrote
  # so far is shown, as is every finished one's.
  for name in "${!stage_pid[@]}"; do
    if [ -f "$stage_dir/$name.time" ]; then
      echo "==== $name (ran beside the rest): its output"
    else
      echo "==== $name (stopped, still running beside the rest): its output so far"
    fi
    cat "$stage_dir/$name.log"
  done
  _stage_stop_all
  stage_table
  rm -rf "$stage_dir"
  exit $rc
}
trap _stage_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stage() {
  local name=$1
  shift
  stage_names+=("$name")
  local start rc=0
  start=$(date +%s)
  echo "$start" >"$stage_dir/$name.start"
  echo "==== $name"
  ( set +e -o pipefail; "$@" 2>&1 | tee "$stage_dir/$name.log"; rc=$?; times >"$stage_dir/$name.cpu"; exit $rc ) || rc=$?
  _stage_record "$name" "$start" "$rc"
  if [ "$rc" -ne 0 ]; then
    echo "==== $name: FAILED"
    exit 1
  fi
  stage_results
}

stage_beside() {
  local name=$1 command=$2
  stage_names+=("$name")
  local start
  start=$(date +%s)
  echo "$start" >"$stage_dir/$name.start"
  echo "==== $name (beside the rest): $command"
  setsid "$stage_dir/beside" "$command" "$stage_dir/$name" "$start" >"$stage_dir/$name.log" 2>&1 </dev/null &
  stage_pid[$name]=$!
}

# _stage_show NAME: the background stage's log and its result; fails the run
# when the stage failed.
_stage_show() {
  local name=$1 rc=0
  wait "${stage_pid[$name]}" 2>/dev/null || rc=$?
  unset "stage_pid[$name]"
  echo "==== $name (ran beside the rest): its output"
  cat "$stage_dir/$name.log"
  # The wrapper's note holds the status, also when `wait -n` took it first.
  if [ -f "$stage_dir/$name.time" ]; then read -r _ _ rc <"$stage_dir/$name.time";
  else _stage_record "$name" "$(cat "$stage_dir/$name.start")" "$rc"; fi
  if [ "$rc" -ne 0 ]; then
    echo "==== $name: FAILED"
    exit 1
  fi
  echo "==== $name: passed"
}

stage_results() {
  local name
  for name in "${!stage_pid[@]}"; do
    [ -f "$stage_dir/$name.time" ] && _stage_show "$name"
  done
  return 0
}

stage_wait() {
  local name
  while [ ${#stage_pid[@]} -gt 0 ]; do
    # Whichever ends first is shown first.
    wait -n "${stage_pid[@]}" 2>/dev/null || true
    for name in "${!stage_pid[@]}"; do
      if [ -f "$stage_dir/$name.time" ] || ! kill -0 "${stage_pid[$name]}" 2>/dev/null; then
        _stage_show "$name"
      fi
    done
  done
}

# stage_log NAME: the path of a stage's log, for counting what passed.
stage_log() { echo "$stage_dir/$1.log"; }
