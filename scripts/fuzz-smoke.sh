#!/usr/bin/env bash
# A short run of each libFuzzer program: its committed corpus and saved
# findings first, then a few seconds of mutation from there. Any crash,
# leak or broken invariant fails the run and leaves the input in the
# printed folder. The grown corpus is thrown away.
#
#   scripts/fuzz-smoke.sh BUILD_DIR [SECONDS]      (default 10 seconds each)
set -u
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz-smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-fuzz.XXXXXX")
failures=0
# The PGN findings are the files directly in fuzz/regressions/ (libFuzzer
# would also read its network/, eval/, tool/, words/, position/ and uci/
# folders), gathered once for both PGN targets.
mkdir "$work/pgn-findings"
[ -d fuzz/regressions ] &&
  find fuzz/regressions -maxdepth 1 -type f -exec cp {} "$work/pgn-findings/" \;
for target in load replay network eval tool words position uci; do
  seeds=(fuzz/corpus/$target)
  if [ "$target" = tool ]; then
    [ -d fuzz/regressions/$target ] && seeds+=(fuzz/regressions/$target)
    options=(-dict=fuzz/pgn.dict)
  elif [ "$target" = network ] || [ "$target" = eval ] || [ "$target" = words ] ||
      [ "$target" = position ] || [ "$target" = uci ]; then
    [ -d fuzz/regressions/$target ] && seeds+=(fuzz/regressions/$target)
    options=()
  else
    seeds+=("$work/pgn-findings")
    options=(-dict=fuzz/pgn.dict)
  fi
  mkdir -p "$work/$target-grown" "$work/$target-crash"
  if "$build/${target}_fuzzer" "${options[@]}" -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$work/$target-crash/" \
      "$work/$target-grown" "${seeds[@]}" > "$work/$target.log" 2>&1; then
    echo "fuzz smoke $target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log")"
  else
    echo "fuzz smoke $target: FAILED; the log and the input are kept in $work"
    tail -n 30 "$work/$target.log"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && rm -rf "$work"
[ "$failures" -eq 0 ]
