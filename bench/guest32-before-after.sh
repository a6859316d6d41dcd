#!/bin/sh
# Runs in the 32-bit guest (scripts/guest32-run.sh) for bench/before-after.sh:
# the whole update of the test product by the shipped installer built before
# and after (before-win32.exe, after-win32.exe), /quiet /log, each RUNS times
# in turns, each run from the product as installed. Writes /out/runs.tsv: a
# line per run with its key, its wall time in microseconds and its log.
set -eu
RUNS=$1
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"

wine 'C:\windows\syswow64\msiexec.exe' /i 'Z:\in\Fabrimo.msi' /qn
wineserver -p  # one server for all runs: none of them pays its start

destination() { case $1 in Data_*) echo "Data/${1#Data_}" ;; *) echo "$1" ;; esac; }
unplace() { for f in update/*; do rm -f "$PRODUCT/$(destination "$(basename "$f")")"; done; }
placed() {
    for f in update/*; do cmp -s "$f" "$PRODUCT/$(destination "$(basename "$f")")" || return 1; done
}
one_run() {
    unplace
    rm -f run.log
    start=$(date +%s%N)
    (unset DISPLAY; timeout 600 wine "$2" /quiet /log run.log >/dev/null 2>&1) ||
        { echo "guest bench: $2 failed" >&2; exit 1; }
    end=$(date +%s%N)
    placed || { echo "guest bench: $2 did not place every file" >&2; exit 1; }
    printf '%s\t%s\t%s\n' "$1" $(((end - start) / 1000)) "$(tr -d '\r' <run.log | tr '\n' '|')" >>/out/runs.tsv
}
: >/out/runs.tsv
one_run warm before-win32.exe
one_run warm after-win32.exe
i=0
while [ $i -lt "$RUNS" ]; do
    one_run guest32_before before-win32.exe
    one_run guest32_after after-win32.exe
    i=$((i + 1))
done
wineserver -k
