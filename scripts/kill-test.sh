#!/usr/bin/env bash
# Kills the learning utility with SIGKILL at random moments of real
# learning runs and restarts it in the killed run's folder, over and over.
# Each folder starts with the old network.dat and sees, in turn: a run that
# is killed, its restart that is killed too, a restart that finishes, a run
# from that finished file that is killed, and its restart that finishes.
# After every run it checks that
#   - network.dat is a whole weight file;
#   - the weights of the last finished run (at first the old file) are
#     network.dat or network.dat.previous, byte for byte;
#   - a run started from a file that an unfinished run left said so at
#     start, and one started from a finished file did not;
#   - a run that finished left the file of the uninterrupted run, kept the
#     finished file before it as network.dat.previous, and left no journal,
#     lock file or temporary file of its own.
# A kill that lands after the last save's rename leaves the finished file:
# the run counts as finished from then on.
#
#   scripts/kill-test.sh [KILLS]          (default 300; three per folder)
#
# Environment: LEARN and MARROWDALE name the two programs (default
# build/marrowdale-learn and build/marrowdale), GAMES the PGN file the
# runs learn from (default data/sample.pgn), OLD the network.dat every
# folder starts with (default tests/golden/learn_run.dat), JOBS how many
# folders are worked on at once (default 2). Every other kill waits, after
# its random delay, for the next save to begin (a temporary file
# network.dat*.saving.<pid>) and lands inside it.
set -u
cd "$(dirname "$0")/.."
kills=${1:-300}
export LEARN=$(realpath "${LEARN:-build/marrowdale-learn}")
export MARROWDALE=$(realpath "${MARROWDALE:-build/marrowdale}")
export GAMES=$(realpath "${GAMES:-data/sample.pgn}")
export OLD=$(realpath "${OLD:-tests/golden/learn_run.dat}")
jobs=${JOBS:-2}
for program in "$LEARN" "$MARROWDALE"; do
  [ -x "$program" ] || { echo "kill test: $program is not built" >&2; exit 2; }
done

export WORK=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-kill.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
printf '%s\nno\n' "$GAMES" > "$WORK/answers"
export UNFINISHED_START="The network.dat read at start was left by a run that did not finish; the last finished run's weights are kept in network.dat.previous."

# One uninterrupted run: its length spreads the kills over the whole run,
# and its file is the one every finished run must leave.
mkdir "$WORK/whole"
cp "$OLD" "$WORK/whole/network.dat"
start=$(date +%s%N)
(cd "$WORK/whole" && "$LEARN" < "$WORK/answers" > output.txt) ||
  { echo "kill test: the uninterrupted run failed" >&2; exit 1; }
export RUN_MS=$(( ($(date +%s%N) - start) / 1000000 ))
# It must have saved, which keeps the old file beside the new one (the new
# file may hold the same bytes: learning the golden games again from their
# own table does); otherwise every kill would leave the old file and prove
# nothing.
if ! cmp -s "$OLD" "$WORK/whole/network.dat.previous" ||
   ! "$MARROWDALE" check "$WORK/whole/network.dat" > /dev/null; then
  echo "kill test: the uninterrupted run saved no whole file" >&2
  exit 1
fi
export WHOLE="$WORK/whole/network.dat"
folders=$(( (kills + 2) / 3 ))
echo "kill test: an uninterrupted run takes $RUN_MS ms; $kills kills follow" \
  "with restarts in $folders folders, $jobs folders at a time"

# Whether folder $1 holds a temporary file of a save of process $2.
saving() { compgen -G "$1/network.dat*.saving.$2*" > /dev/null; }
export -f saving

# One run in folder $1, killed unless $2 is "finish"; run $3 of the folder
# decides whether the kill waits for a save. Prints one line per run: the
# run's outcome (killed-old, killed-unfinished, killed-finished or
# finished), "inside-save" when the kill left a temporary file,
# "restart-told" when the run said at start that it found an unfinished
# run's file; or "broken" with the reason.
run_once() {
  local dir=$1 mode=$2 number=$3
  local before=$dir/before.dat
  cp "$dir/network.dat" "$before"
  (cd "$dir" && exec "$LEARN" < "$WORK/answers" > "output-$number.txt") &
  local pid=$!
  local outcome=finished extra="" delay=0
  if [ "$mode" != finish ]; then
    delay=$(( (RANDOM * 32768 + RANDOM) % RUN_MS ))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    if (( number % 2 == 0 )); then
      while ! saving "$dir" "$pid" && kill -0 "$pid" 2> /dev/null; do :; done
    fi
    kill -KILL "$pid" 2> /dev/null && outcome=killed
  fi
  wait "$pid" 2> /dev/null
  saving "$dir" "$pid" && extra=" inside-save"
  local where="run $number of $(basename "$dir") after $delay ms"
  local last=$dir/last-finished.dat

  # Whatever happened, network.dat is whole and the finished weights are
  # there.
  if ! verdict=$("$MARROWDALE" check "$dir/network.dat"); then
    echo "broken $where: network.dat is not whole: $verdict"
    return 1
  fi
  # The start line, by what the run started from.
  local told=false
  grep -qxF "$UNFINISHED_START" "$dir/output-$number.txt" && told=true
  if cmp -s "$before" "$last"; then
    $told && { echo "broken $where: a finished file was called unfinished"; return 1; }
  elif ! $told && grep -q "^Enter the name" "$dir/output-$number.txt"; then
    echo "broken $where: a start from an unfinished file was not told"
    return 1
  fi
  $told && extra="$extra restart-told"
  # A kill after the last rename left the finished file: the run counts
  # as finished.
  if [ "$outcome" = killed ] && cmp -s "$WHOLE" "$dir/network.dat" &&
     ! cmp -s "$WHOLE" "$last"; then
    outcome=killed-finished
  fi
  if [ "$outcome" = finished ] || [ "$outcome" = killed-finished ]; then
    if ! cmp -s "$WHOLE" "$dir/network.dat"; then
      echo "broken $where: a finished run left another file than the uninterrupted run"
      return 1
    fi
    if ! cmp -s "$last" "$dir/network.dat.previous"; then
      echo "broken $where: the finished file before it is not kept as network.dat.previous"
      return 1
    fi
    if [ "$outcome" = finished ]; then
      for left in network.dat.journal network.dat.lock; do
        [ -e "$dir/$left" ] && { echo "broken $where: $left is left"; return 1; }
      done
      saving "$dir" "$pid" && { echo "broken $where: a temporary file is left"; return 1; }
    fi
    cp "$dir/network.dat" "$last"
  else
    if ! cmp -s "$last" "$dir/network.dat" &&
       ! cmp -s "$last" "$dir/network.dat.previous"; then
      echo "broken $where: the last finished run's weights are lost"
      return 1
    fi
    if cmp -s "$last" "$dir/network.dat"; then
      outcome=killed-old
    else
      outcome=killed-unfinished
    fi
  fi
  echo "$outcome$extra"
}
export -f run_once

# Folder $1: kill, kill, finish, kill, finish.
trial() {
  local dir="$WORK/folder-$1"
  mkdir "$dir" && cp "$OLD" "$dir/network.dat" && cp "$OLD" "$dir/last-finished.dat"
  local number=0 mode
  for mode in kill kill finish kill finish; do
    number=$((number + 1))
    run_once "$dir" "$mode" "$((3 * $1 + number))" || return
  done
  rm -rf "$dir"
}
export -f trial

seq 1 "$folders" | xargs -P "$jobs" -I{} bash -c 'trial {}' > "$WORK/outcomes"

count() { grep -c -- "$1" "$WORK/outcomes"; }
echo "kill test: $(count '^killed') kills with restarts: finished file in place" \
  "$(count '^killed-old'), unfinished file $(count '^killed-unfinished')," \
  "finished file just renamed in $(count '^killed-finished')," \
  "run ended before its kill $(( $(count '^finished') - 2 * folders ))," \
  "kills inside a save $(count 'inside-save');" \
  "restarts told of an unfinished file $(count 'restart-told')," \
  "finished runs $(count '^finished'), broken $(count '^broken')"
if grep '^broken' "$WORK/outcomes"; then exit 1; fi
[ "$(wc -l < "$WORK/outcomes")" -eq $((5 * folders)) ] ||
  { echo "kill test: some runs gave no outcome" >&2; exit 1; }
