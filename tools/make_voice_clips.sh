#!/usr/bin/env bash
# Authoring script: makes the 23 voice clips in src/Assets/. Each clip speaks
# its file name as words (espeak-ng), trimmed of silence and fitted to at
# most 1.75 s and at least 0.7 s by the speaking rate, resampled to 48 kHz
# mono 16-bit (sox, without dither, so the result is repeatable) and encoded
# as ".sac1" by EncodeVoiceClip. Needs the packages of tools/packages/voice.txt
# (bash tools/setup); a normal build never runs this.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I"$top/src" -I"$top/tools" -o "$work/EncodeVoiceClip" \
  "$top/tools/EncodeVoiceClip.cpp" "$top/tools/VoiceClipEncoder.cpp" "$top/src/Platform/VoiceClipDecoder.cpp"

names=(
  hold_the_drone_left_side_down hold_the_drone_right_side_down hold_the_drone_front_side_down
  hold_the_drone_back_side_down hold_the_drone_bottom_side_down hold_the_drone_top_side_down
  start_turning_around calibration_complete calibration_failed low_altitude updraft_throttle_up
  inaccurate_gps holds_position holds_altitude returning_to_home automatic_flight manual_flight_mode
  crashing nearby_aircraft obstacle aurex_error telemetry_lost telemetry_regained
)

# Speaks text at a rate into 48 kHz raw samples; prints the length in seconds.
speak() {  # text, words per minute, output
  espeak-ng -v en-us -s "$2" -w "$work/voice.wav" "$1"
  # Leading and trailing silence off, short fades against clicks, a little
  # air at both ends.
  sox "$work/voice.wav" "$work/trimmed.wav" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
  sox -D "$work/trimmed.wav" -r 48000 -c 1 -b 16 -e signed-integer -L "$3" \
    rate -v 48000 gain -n -2 fade q 0.005 -0 0.02 pad 0.02 0.04
  echo "$(( $(stat -c %s "$3") / 2 ))" | awk '{ printf "%.3f", $1 / 48000 }'
}

for name in "${names[@]}"; do
  text="${name//_/ }"
  rate=165
  length=$(speak "$text" "$rate" "$work/$name.raw")
  while awk -v l="$length" 'BEGIN { exit !(l > 1.75) }' && ((rate < 400)); do
    rate=$((rate + 10))
    length=$(speak "$text" "$rate" "$work/$name.raw")
  done
  while awk -v l="$length" 'BEGIN { exit !(l < 0.7) }' && ((rate > 80)); do
    rate=$((rate - 10))
    length=$(speak "$text" "$rate" "$work/$name.raw")
  done
  echo "$name: \"$text\" at $rate words a minute, $length s"
  "$work/EncodeVoiceClip" "$work/$name.raw" "$top/src/Assets/$name.sac1"
done
