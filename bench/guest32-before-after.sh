#!/bin/sh
# Runs in the 32-bit guest (scripts/guest32-run.sh) for bench/before-after.sh:
# the whole update of the test product by the shipped installer built before
# and after (before-guest32.exe, after-guest32.exe), /quiet /log, RUNS times
# each in turns (bench/update-runs.sh). Writes /out/runs.tsv.
set -eu
RUNS=$1
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"
RESULTS=/out/runs.tsv
RUN_TIMEOUT=600
. ./update-runs.sh

wine 'C:\windows\syswow64\msiexec.exe' /i 'Z:\in\Fabrimo.msi' /qn
wineserver -w  # the installation's server ends first
. ./virtual-display.sh
start_virtual_display  # the quiet installer still makes its (hidden) window
wineserver -p          # one server for all runs: none of them pays its start
: >"$RESULTS"
in_turns guest32 "$RUNS"
wineserver -k
stop_virtual_display
