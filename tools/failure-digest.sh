#!/usr/bin/env bash
# Prints a short account of the tests that failed in the last CTest run of a build folder: each
# failed check with its location and message, and for a crash the stack of the thread that took
# the signal (the whole dump of every thread is too long to read in a CI log).
#   failure-digest.sh BUILD_DIR
set -uo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -r "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; delete out; next }
  /^<end of output>$/ { inOut = 0; next }
  /^Output:$/ { inOut = 1; next }
  inOut { out[++n] = $0; next }
  /^Test Failed\.$|^Test Passed\.$/ {
    if ($0 == "Test Passed.") next
    print "==== " name
    crashThread = 0; frames = 0
    for (i = 1; i <= n; ++i) {
      line = out[i]
      if (line ~ /^(FAIL!|XPASS|QFATAL|Received signal|Totals:)/ || line ~ /^   Loc: / || line ~ /^   (Actual|Expected) /) { print line; continue }
      if (line ~ /^Thread [0-9]+ /) { crashThread = 0; head = line; frames = 0; stack = ""; continue }
      if (head != "" && (line ~ /^#[0-9]+ / || (frames > 0 && line ~ /^    /))) {
        if (line ~ /^#/ && ++frames <= 40) stack = stack "\n" line
        if (line ~ /signal handler called/) crashThread = 1
        if (crashThread && (i == n || out[i + 1] !~ /^(#[0-9]+ |    )/)) { print head stack; crashThread = 0; head = "" }
      }
    }
  }
' "$log"
