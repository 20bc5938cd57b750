#!/usr/bin/env bash
# Fuzzes the group call signalling codec and the trickle candidate JSON reader with libFuzzer
# (clang 14, AddressSanitizer and UndefinedBehaviorSanitizer). Run by hand:
#   tools/fuzz-groupcall.sh [seconds=600] [jobs=1]
# Inputs that fail are copied to tests/groupcall/fuzz/signalcodec/, where tst_signalcodec_fuzz
# replays them in CTest; commit them with a test case that shows the fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${VORN_FUZZ_DIR:-$root/build-fuzz-groupcall}
kept=$root/tests/groupcall/fuzz/signalcodec

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ] || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "needs clang-14 and libclang-rt-14-dev:" >&2
  echo "  apt-get install -y clang-14 libclang-rt-14-dev" >&2
  exit 2
fi

mkdir -p "$out/corpus" "$out/artifacts"
# shellcheck disable=SC2046
"$cxx" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" $(pkg-config --cflags Qt6Core) \
  "$root/tests/groupcall/fuzz_signalcodec.cpp" "$root/tests/groupcall/signalcodec_exercise.cpp" \
  "$root/groupcall/signalcodec.cpp" $(pkg-config --libs Qt6Core) -o "$out/fuzz_signalcodec"

echo "== fuzzing for ${seconds}s with $jobs job(s)"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
status=0
(cd "$out" && ./fuzz_signalcodec -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -dict="$root/tests/groupcall/fuzz/signalcodec.dict" -artifact_prefix="$out/artifacts/" \
  "${parallel[@]}" -print_final_stats=1 \
  corpus "$kept") || status=$?

found=0
for f in "$out"/artifacts/*; do
  [ -e "$f" ] || continue
  name="found-$(sha1sum "$f" | cut -c1-12)"
  cp "$f" "$kept/$name"
  echo "kept failing input: tests/groupcall/fuzz/signalcodec/$name"
  found=1
done
[ "$found" = 0 ] && [ "$status" = 0 ] && echo "== no failures"
exit "$status"
