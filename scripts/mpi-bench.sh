#!/usr/bin/env bash
# The learning on MPI ranks on this machine (marrowdale learn --mpi under
# mpirun) beside one process, on the same games: for each rank count of
# RANKS (default "1 2 4"), every rank on THREADS threads (default 2), the
# median wall time of RUNS runs (default 3) and its speedup against one
# rank, the peak resident set of every rank (its largest, and the one
# process's peak over the rank count beside it), and whether the weight
# file is the one process's byte for byte; in the default mode and in the
# recommended one (--fit ridge --prior material --mirror --moves legal).
# Nothing here asserts a time.
#
#   scripts/mpi-bench.sh [FILE.pgn ...]
#
# The files default to the annotated file of the shared game folder
# (DATA, default ../shared/data). BUILD names the Release build (default
# build). As root the two settings OpenMPI asks for are set here.
set -u
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build}")
data=${DATA:-../shared/data}
runs=${RUNS:-3}
ranks_list=${RANKS:-1 2 4}
threads=${THREADS:-2}
tool=$build/marrowdale
[ -x "$tool" ] || { echo "mpi bench: $tool is not built" >&2; exit 2; }
command -v mpirun > /dev/null ||
  { echo "mpi bench: mpirun is not installed (scripts/install-deps.sh)" >&2; exit 2; }
[ -x /usr/bin/time ] ||
  { echo "mpi bench: /usr/bin/time is not installed (scripts/install-deps.sh)" >&2; exit 2; }
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$data/selfplay-annotated.pgn")
for i in "${!files[@]}"; do files[$i]=$(realpath "${files[$i]}"); done
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# One run: its wall seconds on standard output, every process's peak in
# kilobytes (one a line) in peaks.txt, the weight file in $1.
run() {
  local out=$1; shift
  rm -f "$out" "$out".*
  local start end
  start=$(date +%s.%N)
  "$@" > run.txt 2> errors.txt || { echo "mpi bench: run failed: $*" >&2; cat errors.txt >&2; exit 1; }
  end=$(date +%s.%N)
  grep -o 'process peak [0-9]*' errors.txt | awk '{ print $3 }' > peaks.txt
  calc '%.3f' "$end - $start"
}

echo "learning on MPI ranks, ${#files[@]} file(s): ${files[*]##*/}; $threads threads a rank, medians of $runs runs"
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in default recommended; do
  options=()
  [ "$mode" = recommended ] && options=(--fit ridge --prior material --mirror --moves legal)
  echo
  echo "$mode mode:"
  times=()
  for r in $(seq "$runs"); do
    times+=("$(run one.dat /usr/bin/time -f 'process peak %M' "$tool" learn "${files[@]}" --out one.dat --threads "$threads" "${options[@]}")")
  done
  one_time=$(printf '%s\n' "${times[@]}" | median)
  one_peak=$(cat peaks.txt)
  echo "  one process: $(calc '%.2f s' "$one_time"), peak $(calc '%.0f MB' "$one_peak / 1024")"
  first=""
  for ranks in $ranks_list; do
    times=()
    for r in $(seq "$runs"); do
      times+=("$(run ranks.dat mpirun -np "$ranks" --oversubscribe --bind-to none /usr/bin/time -f 'process peak %M' "$tool" learn "${files[@]}" --out ranks.dat --threads "$threads" --mpi "${options[@]}")")
    done
    t=$(printf '%s\n' "${times[@]}" | median)
    [ -n "$first" ] || first=$t
    largest=$(sort -n peaks.txt | tail -1)
    every=$(sort -n peaks.txt | awk '{ printf "%s%.0f", (NR > 1 ? " " : ""), $1 / 1024 }')
    same=differs
    cmp -s one.dat ranks.dat && same="same bytes"
    echo "  $ranks ranks: $(calc '%.2f s' "$t") ($(calc '%.2fx' "$first / $t") one rank)," \
      "peak per rank $(calc '%.0f MB' "$largest / 1024") (one process / $ranks:" \
      "$(calc '%.0f MB' "$one_peak / 1024 / $ranks"); every rank: $every MB), $same"
  done
done
