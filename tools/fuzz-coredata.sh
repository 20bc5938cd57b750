#!/usr/bin/env bash
# Fuzzes the core-data JSON readers and the message-markup scanner with libFuzzer (clang 14,
# AddressSanitizer and UndefinedBehaviorSanitizer). Run by hand:
#   tools/fuzz-coredata.sh [seconds=600] [jobs=1]
# Inputs that fail are copied to tests/core/fuzz/coredata/, where tst_coredata_fuzz replays them in
# CTest; commit them with a test case that shows the fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${VORN_FUZZ_DIR:-$root/build-fuzz-coredata}

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ] || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "needs clang-14 and libclang-rt-14-dev:" >&2
  echo "  apt-get install -y clang-14 libclang-rt-14-dev" >&2
  exit 2
fi
moc=/usr/lib/qt6/libexec/moc
[ -x "$moc" ] || moc=$(command -v moc-qt6 || command -v moc)

mkdir -p "$out/corpus" "$out/artifacts"
"$moc" "$root/core/clock.h" -o "$out/moc_clock.cpp"
# shellcheck disable=SC2046
"$cxx" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -I"$root/tests" $(pkg-config --cflags Qt6Core Qt6Network simdjson) -DVORN_SERVICE_URL='"http://127.0.0.1:8765"' \
  "$root/tests/core/fuzz_coredata.cpp" "$root/tests/core/coredata_exercise.cpp" \
  "$root/core/jsonread.cpp" "$root/core/markup.cpp" "$root/core/display.cpp" "$root/core/clock.cpp" \
  "$root/core/serviceaddress.cpp" "$out/moc_clock.cpp" $(pkg-config --libs Qt6Core Qt6Network simdjson) -o "$out/fuzz_coredata"

echo "== fuzzing for ${seconds}s with $jobs job(s)"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
status=0
(cd "$out" && ./fuzz_coredata -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=4096 \
  -dict="$root/tests/core/fuzz/coredata.dict" -artifact_prefix="$out/artifacts/" \
  "${parallel[@]}" -print_final_stats=1 \
  corpus "$root/tests/core/fuzz/coredata") || status=$?

found=0
for f in "$out"/artifacts/*; do
  [ -e "$f" ] || continue
  name="found-$(sha1sum "$f" | cut -c1-12)"
  cp "$f" "$root/tests/core/fuzz/coredata/$name"
  echo "kept failing input: tests/core/fuzz/coredata/$name"
  found=1
done
[ "$found" = 0 ] && [ "$status" = 0 ] && echo "== no failures"
exit "$status"
