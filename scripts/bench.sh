#!/usr/bin/env bash
# The benchmark suite (make bench): every phase of a real learning run on
# real games, each beside a peer measured in the same run on the same
# input, then the memory the run holds and how time and memory grow with
# the input, then the evaluator library's evaluations a second on one
# thread beside the learner's own evaluation and a chess engine's search,
# and the library's move generator and the reference search on one
# thread beside two chess engines' own benches, marrowdale-uci's clock
# beside stockfish's at 1 s + 0 and 200 ms + 0, and last the memory by
# component at three sizes of distinct games with the games a 24 GiB
# machine can learn from, the reading of packed PGN files beside plain
# ones, the tool's batch evaluation on 1 and 8 threads, and the learning
# on 1, 2 and 4 MPI ranks beside one process (scripts/mpi-bench.sh).
# Peers and ours run in turn, RUNS times each; medians and ratios are
# printed. Nothing here asserts a time.
#
#   scripts/bench.sh
#
# Environment: BUILD (the Release build, default build), DATA (the shared
# game folder, default ../shared/data), RUNS (default 5), SCALES (how many
# times the annotated file is named in the scaling runs, default "1 2 4 8"),
# THREADS (the thread counts of the thread rows, default 1, 2, 4, 8 and
# every processor, those above the processor count left out), SIZES (the
# distinct games of the memory rows, default "3000 6000 11900").
#
# The baseline is the build before the walk index, commit 9cb3776. It is
# built here into build-baseline/ and timed live on data/sample.pgn; on
# the annotated file and on the whole folder it takes 30 and 54 minutes,
# so those times are the recorded ones below, measured on this project's
# 2-core-per-job machines (AMD EPYC, 24 GiB) with:
#   git archive 9cb3776 | tar -x -C baseline
#   cmake -S baseline -B baseline/build -DCMAKE_BUILD_TYPE=Release \
#     -DMARROWDALE_TESTS=OFF && cmake --build baseline/build -j2
#   mkdir run && cd run
#   printf '%s\nno\n' $DATA/selfplay-annotated.pgn | baseline/build/marrowdale-learn
#   printf '%s\n' $DATA/openings.pgn $DATA/selfplay-annotated.pgn \
#     $DATA/selfplay-plain.pgn $DATA/studies.pgn no | baseline/build/marrowdale-learn
# and read off their "Time:" lines.
set -u
cd "$(dirname "$0")/.."
build=${BUILD:-build}
data=${DATA:-../shared/data}
runs=${RUNS:-5}
scales=${SCALES:-1 2 4 8}
baseline_commit=9cb3776
recorded_annotated=1835.81
recorded_folder=3228.49

annotated=$(realpath "$data/selfplay-annotated.pgn")
folder=("$data/openings.pgn" "$data/selfplay-annotated.pgn"
        "$data/selfplay-plain.pgn" "$data/studies.pgn")
for program in learn_bench load_bench fit_bench stream_bench engine_bench perft_bench \
    search_bench clock_bench memory_model marrowdale marrowdale-learn marrowdale-uci; do
  [ -x "$build/$program" ] || { echo "bench: $build/$program is not built" >&2; exit 2; }
done
command -v /usr/games/pgn-extract > /dev/null ||
  { echo "bench: pgn-extract is not installed (scripts/install-deps.sh)" >&2; exit 2; }
for packer in gzip xz zstd; do
  command -v $packer > /dev/null ||
    { echo "bench: $packer is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
command -v /usr/games/ethereal-chess > /dev/null ||
  { echo "bench: ethereal-chess is not installed (scripts/install-deps.sh)" >&2; exit 2; }
command -v /usr/games/stockfish > /dev/null ||
  { echo "bench: stockfish is not installed (scripts/install-deps.sh)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- Helpers ---------------------------------------------------------------

# Wall time of a command in microseconds, its output thrown away; the
# word "failed" when the command fails.
wall_us() {
  local start=$(date +%s%N)
  if "$@" > /dev/null 2>&1; then
    echo $(( ($(date +%s%N) - start) / 1000 ))
  else
    echo failed
  fi
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Runs command A and command B in turn, $runs times each; sets the medians
# in microseconds in median_a and median_b.
alternate() {
  local -n first=$1 second=$2
  local a=() b=() i
  for ((i = 0; i < runs; i++)); do
    a+=("$(wall_us "${first[@]}")")
    b+=("$(wall_us "${second[@]}")")
  done
  # A failed run's time is no figure of the command.
  if [[ " ${a[*]} ${b[*]} " == *" failed "* ]]; then
    echo "bench: a timed run failed: ${first[*]} / ${second[*]}" >&2
    exit 1
  fi
  median_a=$(median "${a[@]}")
  median_b=$(median "${b[@]}")
}

# Runs a bench program into a file: measure FILE PROGRAM ARG...; a program
# that fails ends the suite, rather than leaving gaps in the table.
measure() {
  local out=$1
  shift
  "$@" > "$out" || { echo "bench: $* failed" >&2; exit 1; }
}

# A figure from learn_bench or fit_bench output: figure FILE NAME.
figure() { sed -n "s/^$2: //p" "$1" | head -n 1; }

calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# --- Peers -------------------------------------------------------------------

echo "Marrowdale benchmark suite: $(nproc) processors, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "input: selfplay-annotated.pgn ($(stat -c %s "$annotated") bytes) unless said"
echo

megabytes=$(calc '%.3f' "$(stat -c %s "$annotated") / 1e6")
ours=("$build/load_bench" "$annotated" 1)
peer=(env LC_ALL=C wc -w "$annotated")
alternate ours peer
load_ours=$median_a load_peer=$median_b

measure "$work/harvest.txt" $build/learn_bench --harvest-only "$annotated"
games=$(figure "$work/harvest.txt" games)
ours=("$build/learn_bench" --harvest-only "$annotated")
peer=(/usr/games/pgn-extract -s -o /dev/null "$annotated")
alternate ours peer
harvest_ours=$median_a harvest_peer=$median_b

measure "$work/fit.txt" $build/fit_bench --steps "$runs" "$annotated"

mkdir -p build-baseline/src
if [ ! -x build-baseline/build/marrowdale-learn ]; then
  git archive "$baseline_commit" | tar -x -C build-baseline/src &&
    cmake -S build-baseline/src -B build-baseline/build \
      -DCMAKE_BUILD_TYPE=Release -DMARROWDALE_TESTS=OFF > /dev/null &&
    cmake --build build-baseline/build -j2 --target marrowdale-learn > /dev/null ||
    { echo "bench: the baseline $baseline_commit could not be built" >&2; exit 1; }
fi
sample=$(realpath data/sample.pgn)
mkdir "$work/new" "$work/old"
printf '%s\nno\n' "$sample" > "$work/answers"
ours=(sh -c "cd '$work/new' && rm -f network.dat* && exec '$PWD/$build/marrowdale-learn' < '$work/answers'")
peer=(sh -c "cd '$work/old' && rm -f network.dat* && exec '$PWD/build-baseline/build/marrowdale-learn' < '$work/answers'")
alternate ours peer
sample_ours=$median_a sample_old=$median_b

measure "$work/folder.txt" $build/learn_bench "${folder[@]}"

# --- Threads -----------------------------------------------------------------

cores=$(nproc)
if [ -n "${THREADS:-}" ]; then
  thread_counts=$THREADS
else
  thread_counts=$(for t in 1 2 4 8 "$cores"; do [ "$t" -le "$cores" ] && echo "$t"; done |
    sort -nu | tr '\n' ' ')
fi
for threads in $thread_counts; do
  measure "$work/threads-annotated-$threads.txt" $build/learn_bench \
    --threads "$threads" "$annotated"
  measure "$work/threads-folder-$threads.txt" $build/learn_bench \
    --threads "$threads" "${folder[@]}"
done
measure "$work/stream-1.txt" $build/stream_bench --threads 1
measure "$work/stream-all.txt" $build/stream_bench --threads "$cores"
measure "$work/fit-all.txt" $build/fit_bench --steps "$runs" --threads "$cores" "$annotated"

# --- Scaling -----------------------------------------------------------------

for scale in $scales; do
  names=()
  for ((i = 0; i < scale; i++)); do names+=("$annotated"); done
  measure "$work/scale-$scale.txt" $build/learn_bench "${names[@]}"
done
one=$work/scale-$(echo $scales | cut -d' ' -f1).txt

# --- The table ---------------------------------------------------------------

row() { printf '%-34s %16s %-34s %10s\n' "$@"; }
row "phase" "ours" "peer" "ratio"
row "load" "$(calc '%.0f MB/s' "$megabytes / ($load_ours / 1e6)")" \
  "wc -w: $(calc '%.0f MB/s' "$megabytes / ($load_peer / 1e6)")" \
  "$(calc '%.2fx' "$load_peer / $load_ours")"
row "load + harvest" "$(calc '%.0f games/s' "$games / ($harvest_ours / 1e6)")" \
  "pgn-extract -s: $(calc '%.0f games/s' "$games / ($harvest_peer / 1e6)")" \
  "$(calc '%.2fx' "$harvest_peer / $harvest_ours")"
learning=$(figure "$one" "learning s")
trees=$(figure "$one" "trees s")
row "harvest (in process)" "$(figure "$one" "harvest s") s" "" ""
row "pattern trees" "$trees s" "share of the learning" \
  "$(calc '%.1f%%' "100 * $trees / $learning")"
row "fitting" "$(figure "$one" "fitting s") s" "" ""
step=$(figure "$work/fit.txt" "step s")
row "fitting step, largest type" "$(calc '%.1f ms' "$step * 1e3")" \
  "Eigen LSCG iteration: $(calc '%.1f ms' "$(figure "$work/fit.txt" "eigen iteration s") * 1e3")" \
  "$(calc '%.2fx' "$step / $(figure "$work/fit.txt" "eigen iteration s")")"
row "" "" "visit floor: $(calc '%.1f ms' "$(figure "$work/fit.txt" "floor s") * 1e3")" \
  "$(calc '%.2fx' "$step / $(figure "$work/fit.txt" "floor s")")"
row "learning, data/sample.pgn" "$(calc '%.2f s' "$sample_ours / 1e6")" \
  "$baseline_commit, live: $(calc '%.2f s' "$sample_old / 1e6")" \
  "$(calc '%.1fx' "$sample_old / $sample_ours") sooner"
row "learning, annotated file" "$learning s" \
  "$baseline_commit, recorded: $recorded_annotated s" \
  "$(calc '%.1fx' "$recorded_annotated / $learning") sooner"
folder_learning=$(figure "$work/folder.txt" "learning s")
row "learning, whole data folder" "$folder_learning s" \
  "$baseline_commit, recorded: $recorded_folder s" \
  "$(calc '%.1fx' "$recorded_folder / $folder_learning") sooner"
echo
echo "fitting step, pass by pass (largest type of the annotated file):"
sed -n '/^type /,/^Eigen LSCG/p' "$work/fit.txt"
echo

# --- Memory ------------------------------------------------------------------

game_bytes=$(figure "$one" "bytes per game")
sample_bytes=$(figure "$one" "bytes per sample")
samples=$(figure "$one" samples)
echo "memory (annotated file):"
echo "  games: $game_bytes bytes a game, their moves alone, $(calc '%.2f' "$(figure "$one" "game bytes") / $(figure "$one" "text bytes")") times their text"
echo "  peak after loading: $(figure "$one" "peak after loading over text") times the text"
echo "  samples: $sample_bytes bytes a sample, $(figure "$one" "samples over raw size") times their raw size (5 bytes a piece and 4)"
index=$(figure "$one" "walk index bytes")
laid_out=$(figure "$one" "laid-out walk bytes")
largest_samples=$(figure "$one" "samples per type" | tr ' ' '\n' |
  sed -n "s/^$(figure "$one" "largest type")://p")
echo "  walk index of the largest type: $(calc '%.0f MB' "$index / 1e6"), of which $(calc '%.0f MB' "$laid_out / 1e6") the laid-out walks of $(figure "$one" "samples laid out") samples"
echo "  peak of the whole run: $(calc '%.0f MB' "$(figure "$one" "peak bytes") / 1e6")"
echo "  (the games a 24 GiB machine can learn from: see the memory by component below)"
echo

first_threads=$(echo $thread_counts | cut -d' ' -f1)
echo "threads (learning s, speedup against $first_threads thread, peak MB and its ratio to $first_threads thread):"
printf '%7s %12s %8s %8s %6s %12s %8s %8s %6s\n' threads "annotated s" speedup "peak MB" ratio \
  "folder s" speedup "peak MB" ratio
for threads in $thread_counts; do
  row_figures=()
  for input in annotated folder; do
    f=$work/threads-$input-$threads.txt
    base=$work/threads-$input-$first_threads.txt
    row_figures+=("$(figure "$f" "learning s")"
      "$(calc '%.2fx' "$(figure "$base" "learning s") / $(figure "$f" "learning s")")"
      "$(calc '%.0f' "$(figure "$f" "peak bytes") / 1e6")"
      "$(calc '%.2f' "$(figure "$f" "peak bytes") / $(figure "$base" "peak bytes")")")
  done
  printf '%7s %12s %8s %8s %6s %12s %8s %8s %6s\n' "$threads" "${row_figures[@]}"
done
echo
stream_one=$(figure "$work/stream-1.txt" "bytes per s")
stream_all=$(figure "$work/stream-all.txt" "bytes per s")
fit_one=$work/fit.txt
fit_all=$work/fit-all.txt
echo "memory bandwidth beside the fitting step (largest type of the annotated file):"
printf '%-28s %16s %22s %22s\n' "" "streaming sum" "fitting step visits/s" "visit list bytes/s"
printf '%-28s %16s %22s %22s\n' "1 thread" "$(calc '%.1f GB/s' "$stream_one / 1e9")" \
  "$(calc '%.3g' "$(figure "$fit_one" "visits per s")")" \
  "$(calc '%.1f GB/s' "$(figure "$fit_one" "visit bytes per s") / 1e9")"
printf '%-28s %16s %22s %22s\n' "$cores threads (all)" "$(calc '%.1f GB/s' "$stream_all / 1e9")" \
  "$(calc '%.3g' "$(figure "$fit_all" "visits per s")")" \
  "$(calc '%.1f GB/s' "$(figure "$fit_all" "visit bytes per s") / 1e9")"
echo "  all threads' fitting step: $(calc '%.0f%%' "100 * $(figure "$fit_all" "visit bytes per s") / $stream_all") of the all-thread streaming sum; step $(calc '%.1f ms' "$(figure "$fit_all" "step s") * 1e3") against $(calc '%.1f ms' "$(figure "$fit_one" "step s") * 1e3") on 1 thread"
echo

echo "scaling (the annotated file named N times):"
printf '%4s %8s %9s %8s %9s %8s %9s %10s %9s %9s\n' N games samples "load s" "harvest s" \
  "trees s" "fitting s" "learning s" "s a game" "peak MB"
for scale in $scales; do
  f=$work/scale-$scale.txt
  printf '%4s %8s %9s %8s %9s %8s %9s %10s %9s %9s\n' "$scale" "$(figure "$f" games)" \
    "$(figure "$f" samples)" "$(figure "$f" "load s")" "$(figure "$f" "harvest s")" \
    "$(figure "$f" "trees s")" "$(figure "$f" "fitting s")" "$(figure "$f" "learning s")" \
    "$(calc '%.5f' "$(figure "$f" "learning s") / $(figure "$f" games)")" \
    "$(calc '%.0f' "$(figure "$f" "peak bytes") / 1e6")"
done
echo

# --- Evaluation --------------------------------------------------------------

# The library and the learner evaluate the positions of the first 300
# plain self-play games with the table learned from the annotated file (as
# the exactness gate records it); the anchor is a search engine with a
# hand-crafted evaluation, whose bench prints the nodes it searches a
# second on one thread.
zcat tests/exactness/selfplay-annotated.dat.gz > "$work/annotated.dat"
measure "$work/engine.txt" $build/engine_bench --passes "$runs" \
  "$work/annotated.dat" "$data/selfplay-plain.pgn"
anchor=()
for ((i = 0; i < runs; i++)); do
  anchor+=("$(cd "$work" && /usr/games/ethereal-chess bench 2>&1 |
    sed -n 's/^NPS *: *//p')")
done
rate() { sed -n "s/^$1: \([^ ]*\) evaluations\/s, \([^ ]*\) ns each$/\1 \2/p" "$work/engine.txt"; }
echo "evaluation, one thread ($(figure "$work/engine.txt" positions) positions of" \
  "$(figure "$work/engine.txt" games) games of selfplay-plain.pgn, table learned" \
  "from the annotated file, $(figure "$work/engine.txt" nodes) nodes):"
printf '  %-52s %16s %12s\n' "" "evaluations/s" "ns each"
for name in "library values, warm cache" "library values, one pass over all games" \
    "library values, no cache" "library words alone" \
    "library FEN text, warm cache" \
    "learner FEN text: set-up, type, words, walked sums" \
    "learner on its board: type, words, walked sums" \
    "learner fitting evaluate, stored samples, warm caches"; do
  read -r per_second each <<< "$(rate "$name")"
  printf '  %-52s %16s %12s\n' "$name" "$(calc '%.0f' "$per_second")" "$(calc '%.0f' "$each")"
done
echo "  library cache hit rate in the one pass: $(figure "$work/engine.txt" "library cache hit rate in that pass")"
echo "  values equal to the learner's: $(figure "$work/engine.txt" "values equal to the learner's")"
printf '  %-52s %16s\n' "anchor: ethereal-chess bench, nodes/s" "$(median "${anchor[@]}")"

# --- Search ------------------------------------------------------------------

# The library's legal move generator (bulk-counting perft over the standard
# test positions) and the reference search (40 positions of the sample
# games, 200,000 nodes each, the annotated file's table), medians of the
# runs, beside the nodes a second of two engines' own benches on one
# thread: ethereal-chess (a hand-crafted evaluation) and stockfish (a
# neural network).
perft=() table=() uncached=() material=() pst=() ethereal=() stockfish=()
queens_on=() queens_off=() ratio=()
for ((i = 0; i < runs; i++)); do
  measure "$work/perft.txt" $build/perft_bench --passes 1
  perft+=("$(sed -n 's/^perft nodes\/s: //p' "$work/perft.txt")")
  measure "$work/search.txt" $build/search_bench "$work/annotated.dat"
  search_rate() { sed -n "s/^$1: \([0-9]*\) nodes\/s.*/\1/p" "$work/search.txt"; }
  table+=("$(search_rate "table, the library's cache")")
  uncached+=("$(search_rate "table, no cache")")
  material+=("$(search_rate material)")
  pst+=("$(search_rate "piece-square tables")")
  # Table, textbook tables and material in one run, queens on and off.
  queens_on+=("$(search_rate "table, the library's cache, queens on") $(search_rate "piece-square tables, queens on") $(search_rate "material, queens on")")
  queens_off+=("$(search_rate "table, the library's cache, queens off") $(search_rate "piece-square tables, queens off") $(search_rate "material, queens off")")
  ratio+=("$(figure "$work/search.txt" "table over piece-square tables")")
  ethereal+=("$(cd "$work" && /usr/games/ethereal-chess bench 2>&1 | sed -n 's/^NPS *: *//p')")
  stockfish+=("$(cd "$work" && /usr/games/stockfish bench 2>&1 | sed -n 's/^Nodes\/second *: *//p')")
done
echo
echo "search, one thread (medians of $runs runs):"
printf '  %-52s %16s\n' "" "nodes/s"
printf '  %-52s %16s\n' "move generator: perft, bulk counting" "$(median "${perft[@]}")"
printf '  %-52s %16s\n' "reference search, table with the library's cache" "$(median "${table[@]}")"
printf '  %-52s %16s\n' "reference search, table without a cache" "$(median "${uncached[@]}")"
printf '  %-52s %16s\n' "reference search, material only" "$(median "${material[@]}")"
printf '  %-52s %16s\n' "reference search, piece-square tables" "$(median "${pst[@]}")"
printf '  %-52s %16s\n' "ethereal-chess bench" "$(median "${ethereal[@]}")"
printf '  %-52s %16s\n' "stockfish bench" "$(median "${stockfish[@]}")"
echo "  table cache hit rate: $(figure "$work/search.txt" "table cache hit rate")"
# The median of each column of "table pst material" triples.
column_median() {
  local column=$1; shift
  median $(for triple in "$@"; do echo "$triple" | cut -d' ' -f"$column"; done)
}
printf '  %-52s %16s %16s %16s\n' "" "table" "pst" "material"
printf '  %-52s %16s %16s %16s\n' "reference search, queens on" \
  "$(column_median 1 "${queens_on[@]}")" "$(column_median 2 "${queens_on[@]}")" \
  "$(column_median 3 "${queens_on[@]}")"
printf '  %-52s %16s %16s %16s\n' "reference search, queens off" \
  "$(column_median 1 "${queens_off[@]}")" "$(column_median 2 "${queens_off[@]}")" \
  "$(column_median 3 "${queens_off[@]}")"
echo "  table over piece-square tables: $(median "${ratio[@]}")"

# --- The clock ---------------------------------------------------------------

# marrowdale-uci (the annotated file's table) and stockfish, each against
# itself, 20 games of up to 400 plies at 1 s + 0 and at 200 ms + 0, four
# at once, through the scripted GUI clock_bench (an engine's time runs
# from its go to its bestmove): the flags and the least time left.
echo
echo "clock, self-play, 20 games up to 400 plies, 4 at once ($(uptime | sed 's/.*load/load/')):"
for tc in 1+0 0.2+0; do
  for engine in "$build/marrowdale-uci $work/annotated.dat" /usr/games/stockfish; do
    name=$(basename "${engine%% *}")
    $build/clock_bench --tc "$tc" --games 20 --concurrency 4 "$engine" > "$work/clock.txt"
    printf '  %-15s %s\n' "$name" "$(tail -n 1 "$work/clock.txt")"
  done
done

# --- Memory by distinct games ---------------------------------------------------

# The shared folder holds 11,900 distinct self-play games (the plain file's
# 6,800, then the annotated file's 5,100); a file named twice repeats its
# games, and repeated games share their walks, so the sizes here are the
# first 3,000, 6,000 and all 11,900 distinct games, and memory_model
# extrapolates each part from its growth between the two larger sizes.
distinct=("$data/selfplay-plain.pgn" "$data/selfplay-annotated.pgn")
sizes=${SIZES:-3000 6000 11900}
for threads in 1 8; do
  [ "$threads" -le "$cores" ] || continue
  for size in $sizes; do
    measure "$work/distinct-$size-$threads.txt" $build/learn_bench \
      --threads "$threads" --games "$size" "${distinct[@]}"
  done
done
echo
for threads in 1 8; do
  [ -f "$work/distinct-$(echo $sizes | cut -d' ' -f1)-$threads.txt" ] || continue
  echo "memory by component, distinct self-play games, $threads thread(s):"
  files=()
  for size in $sizes; do files+=("$work/distinct-$size-$threads.txt"); done
  $build/memory_model --memory 24 "${files[@]}" || exit 1
  echo
done
if [ -f "$work/distinct-$(echo $sizes | cut -d' ' -f1)-8.txt" ]; then
  echo "peak on 8 threads against 1 thread:"
  for size in $sizes; do
    one=$(figure "$work/distinct-$size-1.txt" "peak bytes")
    eight=$(figure "$work/distinct-$size-8.txt" "peak bytes")
    echo "  $size games: $(calc '%.0f' "$eight / 1e6") MB against $(calc '%.0f' "$one / 1e6") MB, $(calc '%.2f' "$eight / $one") times"
  done
  echo
fi

# --- Packed games ---------------------------------------------------------------

# The annotated file packed by zstd, gzip and xz, read beside the plain file
# in turn, into the learner's store (moves only) and the tool's replay
# store (the text kept); the rate is the unpacked text's megabytes a second.
zstd -q -c "$annotated" > "$work/annotated.pgn.zst"
gzip -c "$annotated" > "$work/annotated.pgn.gz"
xz -T1 -c "$annotated" > "$work/annotated.pgn.xz"
load_rate() { sed -n 's/^best: \([^ ]*\) MB\/s.*/\1/p' "$1"; }
echo "reading packed PGN files (the annotated file's text, MB/s, best of $runs loads; ratio to plain):"
printf '  %-10s %16s %8s %16s %8s\n' packing "moves only" ratio "text kept" ratio
for mode in --moves-only ""; do
  measure "$work/load-plain$mode.txt" $build/load_bench $mode "$annotated" "$runs"
done
for packing in zst gz xz; do
  row_figures=()
  for mode in --moves-only ""; do
    measure "$work/load-$packing$mode.txt" $build/load_bench $mode \
      "$work/annotated.pgn.$packing" "$runs"
    plain=$(load_rate "$work/load-plain$mode.txt")
    packed=$(load_rate "$work/load-$packing$mode.txt")
    row_figures+=("$(calc '%.0f' "$packed")" "$(calc '%.0f%%' "100 * $packed / $plain")")
  done
  printf '  %-10s %16s %8s %16s %8s\n' "$packing" "${row_figures[@]}"
done
printf '  %-10s %16s %8s %16s %8s\n' plain "$(calc '%.0f' "$(load_rate "$work/load-plain--moves-only.txt")")" "" \
  "$(calc '%.0f' "$(load_rate "$work/load-plain.txt")")" ""
echo

# --- Batch evaluation -------------------------------------------------------------

# Every position of the first 1,500 plain self-play games, one FEN a line
# (placement and side to move, as replay prints them), evaluated by
# marrowdale eval --batch with the annotated file's table on 1 and 8
# threads: median wall time of the whole command, table reading included.
$build/marrowdale replay "$data/selfplay-plain.pgn" |
  awk '/^game /{g = $2; next} /^stopped/{next}
       g < 1500 {if ($1 == "start") print $2 " " $3; else print $1 " " $2}' \
  > "$work/batch.txt"
positions=$(wc -l < "$work/batch.txt")
echo "eval --batch, $positions positions of 1,500 games (median of $runs runs, table reading included):"
for threads in 1 8; do
  times=()
  for ((i = 0; i < runs; i++)); do
    times+=("$(wall_us $build/marrowdale eval "$work/annotated.dat" --batch "$work/batch.txt" --threads "$threads")")
  done
  [[ " ${times[*]} " == *" failed "* ]] && { echo "bench: eval --batch failed" >&2; exit 1; }
  t=$(median "${times[@]}")
  printf '  %2s thread(s): %10s positions/s (%s ms)\n' "$threads" \
    "$(calc '%.0f' "$positions / ($t / 1e6)")" "$(calc '%.0f' "$t / 1e3")"
done

# --- MPI ranks -------------------------------------------------------------------
#
# The learning of the annotated file on 1, 2 and 4 ranks of 2 threads each
# (marrowdale learn --mpi under mpirun, on this machine) beside one process
# on 2 threads, in the default and the recommended mode: time, the peak of
# every rank and whether the weight file has one process's bytes.
echo
BUILD=$build DATA=$data RUNS=$runs scripts/mpi-bench.sh "$annotated" ||
  { echo "bench: the MPI rows failed" >&2; exit 1; }
