#!/usr/bin/env bash
# Resident size (VmRSS from /proc/<pid>/status) over a minute, sampled every
# second once start-up is done: the program idle at the Main Screen under
# SDL's offscreen driver and under xvfb-run, the same with the "Ocean"
# elevation source chosen (its largest size), and frames drawn as fast as the
# driver takes them (RenderBench's unpacedLightFrames: a light frame that
# changes every frame, no pacing and no wait for the driver, through the
# program's own frame on the offscreen driver). Prints rows for scripts/bench
# (see bench/README.md).
#
# SORVANE_BUILD_DIR: the build with the program and the benchmarks (default
# build/test); SORVANE_MEMORY_SECONDS: the measured stretch, default 60.
# A minute and a half of sampling is a soak rather than a speed figure, so a
# pass of the table runs it only with SORVANE_BENCH_SLOW=1 and shows its rows
# as skipped otherwise.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SORVANE_BUILD_DIR:-$top/build/test}"
program="$build/SorvaneFlight"
seconds="${SORVANE_MEMORY_SECONDS:-60}"
# Start-up (images, textures, shaders) is over well within the first; the
# driver's pools for unpaced frames fill within the second.
settle=15
unpacedSettle=30

work="$(mktemp -d /tmp/sorvane-memory-XXXXXX)"
# The four measurements run side by side, each in a subshell of its own
# (see the end): every process they start is listed in $work/started, programs
# before their wrappers, so that this shell ends them all however it ends.
started() { echo "$1" >>"$work/started"; }
cleanup() {
  if [[ -f "$work/started" ]]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$work/started"
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

row() { printf 'row\t%s\t%s\t%s\t%s\n' "$1" "$2" "${3:--}" "${4:--}"; }
residentKilobytes() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

waitForText() {
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Samples the process every second for the stretch (or until it ends) and
# prints "+growth MB (first -> last MB, peak MB)".
sampleResident() {
  local pid="$1" first="" last="" peak=0 kilobytes
  for _ in $(seq "$seconds"); do
    kilobytes="$(residentKilobytes "$pid")"
    [[ -n "$kilobytes" ]] || break
    [[ -n "$first" ]] || first="$kilobytes"
    last="$kilobytes"
    ((kilobytes > peak)) && peak="$kilobytes"
    sleep 1
  done
  if [[ -z "$first" ]]; then
    echo "failed: the process ended"
    return
  fi
  awk -v a="$first" -v b="$last" -v p="$peak" \
    'BEGIN { printf "%+.1f MB (%.1f -> %.1f MB, peak %.1f)", (b - a) / 1024, a / 1024, b / 1024, p / 1024 }'
}

# The same stretch as the largest resident size: "peak MB (last MB)".
peakResident() {
  local pid="$1" last="" peak=0 kilobytes
  for _ in $(seq "$seconds"); do
    kilobytes="$(residentKilobytes "$pid")"
    [[ -n "$kilobytes" ]] || break
    last="$kilobytes"
    ((kilobytes > peak)) && peak="$kilobytes"
    sleep 1
  done
  if [[ -z "$last" ]]; then
    echo "failed: the process ended"
    return
  fi
  awk -v l="$last" -v p="$peak" 'BEGIN { printf "%.1f MB (last %.1f)", p / 1024, l / 1024 }'
}

# The program at the Main Screen with the "Ocean" elevation source chosen and
# no elevation file: four flat maps of sea level with their meshes.
oceanProgram() {
  local home="$work/ocean" pid label='RSS over '"$seconds"' s, Main Screen, "Ocean" elevation source, offscreen'
  mkdir -p "$home/Documents/Sorvane"
  printf 'Custom elevation data file: Ocean\n' >"$home/Documents/Sorvane/Preferences.txt"
  HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$program" >"$home/out" 2>&1 &
  pid=$!
  started "$pid"
  if ! waitForText "$home/out" "first frame"; then
    row "$label" "failed: no first frame"
  else
    sleep "$settle"
    row "$label" "$(peakResident "$pid")"
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
}

idleProgram() {
  local mode="$1" home="$work/$1" pid wrapper label
  mkdir -p "$home/Documents"
  if [[ "$mode" == offscreen ]]; then
    label="offscreen"
    HOME="$home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$program" >"$home/out" 2>&1 &
    pid=$!
    started "$pid"
  else
    label="xvfb-run"
    if ! command -v xvfb-run >/dev/null; then
      row "RSS over $seconds s, idle at the Main Screen, $label" "skipped: no xvfb-run"
      return
    fi
    HOME="$home" SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1920x1080x24" \
      sh -c 'echo "$$" > "$1/info"; exec "$2" > "$1/out" 2>&1' sh "$home" "$program" &
    wrapper=$!
    waitForText "$home/info" . || { row "RSS over $seconds s, idle at the Main Screen, $label" "failed: no X server"; return; }
    read -r pid <"$home/info"
    started "$pid"
    started "$wrapper"
  fi
  if ! waitForText "$home/out" "first frame"; then
    row "RSS over $seconds s, idle at the Main Screen, $label" "failed: no first frame"
  else
    sleep "$settle"
    row "RSS over $seconds s, idle at the Main Screen, $label" "$(sampleResident "$pid")"
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
}

unpacedFrames() {
  local bench="$build/bench/RenderBench" out="$work/unpaced.json" pid resident fps
  if [[ ! -x "$bench" ]]; then
    row "RSS over $seconds s of unpaced frames, offscreen" "skipped: no RenderBench (SORVANE_BENCH=ON)"
    return
  fi
  # It ends by itself (and only then removes its temporary home).
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$bench" --benchmark_filter='^unpacedLightFrames' \
    --benchmark_min_time=$((unpacedSettle + seconds)) --benchmark_format=json >"$out" 2>"$work/unpaced.log" &
  pid=$!
  started "$pid"
  sleep "$unpacedSettle"
  resident="$(sampleResident "$pid")"
  wait "$pid" || true
  fps="$(/usr/bin/python3 -c '
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if "items_per_second" in b]
print("%.0f" % runs[-1]["items_per_second"] if runs else "?")' "$out" 2>/dev/null || echo "?")"
  row "RSS over $seconds s of unpaced frames ($fps a second), offscreen" "$resident"
}

if [[ "${SORVANE_BENCH_SLOW:-}" != 1 ]]; then
  skipped="skipped: SORVANE_BENCH_SLOW=1 runs it"
  row "RSS over $seconds s, idle at the Main Screen, offscreen" "$skipped"
  row "RSS over $seconds s, idle at the Main Screen, xvfb-run" "$skipped"
  row "RSS over $seconds s of unpaced frames, offscreen" "$skipped"
  row "RSS over $seconds s, Main Screen, \"Ocean\" elevation source, offscreen" "$skipped"
  exit 0
fi
[[ -x "$program" ]] || { echo "no program at $program: build it first" >&2; exit 1; }
# Side by side: each row is the resident size of its own process, which the
# others' CPU load does not change (the idle programs take a few per cent of
# a core), and one pass of the table takes a minute and a half instead of
# four. The rows print in a fixed order once all four are done.
idleProgram offscreen >"$work/offscreen.row" &
idleProgram xvfb >"$work/xvfb.row" &
unpacedFrames >"$work/unpaced.row" &
oceanProgram >"$work/ocean.row" &
wait
cat "$work/offscreen.row" "$work/xvfb.row" "$work/unpaced.row" "$work/ocean.row"
