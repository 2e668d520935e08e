#!/usr/bin/env bash
# Makes the 50 voice clips of the announcement player into server/voice/clips/.
# Offline and reproducible: espeak-ng speaks tone-numbered pinyin (the plain
# Mandarin voice reads tone digits as English numbers and mis-tones some
# words), sox trims the silence at both ends at a 0.1% threshold, applies one
# gain common to every clip and writes 16-bit mono PCM at the clip's rate.
# sox runs with -D: without it, it dithers randomly and every run differs.
#
# Usage: tools/make_clips.sh [output-dir]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/server/voice/clips}"
voice="cmn-latn-pinyin"
speed=160     # words per minute for single words: a little slower than espeak's default, clearer in a noisy room
phrase_speed=215  # whole phrases at a brisker pace, so a call's announcement stays short
gain=-1       # dB, the same for every clip; espeak's peaks stay below full scale
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "make_clips: $tool is missing" >&2; exit 1; }
done
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# name|rate|pinyin
clips=(
  "GZRY|16000|gong1 zuo4 ren2 yuan2 qing3 zhu4 yi4"
  "CWG|16000|hao4 ji1 hu1 jiao4 wang3 guan3"
  "CFWY|16000|hao4 ji1 hu1 jiao4 fu2 wu4 yuan2"
  "PZG|16000|qing3 zhu3 guan3 dao4 fu2 wu4 tai2"
  "PWG|16000|qing3 wang3 guan3 dao4 fu2 wu4 tai2"
  "PFWY|16000|qing3 fu2 wu4 yuan2 dao4 fu2 wu4 tai2"
  "PQJG|16000|qing3 qing1 jie2 gong1 dao4 fu2 wu4 tai2"
  "YSW|16000|yi3 xia4 ji1 qi4 kong4 xian2"
  "HJ|16000|hao4 ji1"
  "CWAN|16000|wan4"
  "CQIAN|16000|qian1"
  "CBAI|16000|bai3"
  "CSHI|16000|shi2"
  "CQU|16000|qu1"
  "C0|22050|ling2"
  "C1|16000|yi1"
  "C2|16000|er4"
  "C3|16000|san1"
  "C4|16000|si4"
  "C5|16000|wu3"
  "C6|16000|liu4"
  "C7|16000|qi1"
  "C8|16000|ba1"
  "C9|16000|jiu3"
)
# Letter names as a Chinese speaker says them. espeak names most letters
# well in this voice; G, Z and R come out as zhi, zi and er, so those three
# are spelt out.
for l in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
  case "$l" in
    G) say="ji4" ;;
    Z) say="zei4" ;;
    R) say="a4 er5" ;;
    *) say="$l" ;;
  esac
  rate=22050
  [ "$l" = C ] && rate=44100
  clips+=("C$l|$rate|$say")
done

for entry in "${clips[@]}"; do
  IFS='|' read -r name rate text <<<"$entry"
  s="$speed"
  [ "$(wc -w <<<"$text")" -gt 2 ] && s="$phrase_speed"
  espeak-ng -v "$voice" -s "$s" -w "$tmp/raw.wav" "$text"
  sox -D "$tmp/raw.wav" -b 16 -c 1 -e signed-integer "$out/$name.wav" \
    silence 1 0 0.1% reverse silence 1 0 0.1% reverse gain "$gain" rate -v "$rate"
done
echo "make_clips: ${#clips[@]} clips in $out"
