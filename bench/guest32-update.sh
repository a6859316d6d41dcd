#!/bin/sh
# Runs in the 32-bit guest (scripts/guest32-run.sh): the whole update of the
# test product by the shipped installer (sfx-update.exe /quiet) and by an NSIS
# x86-ansi installer (nsis-update.exe /S) that writes the same files, both
# 32-bit under the same emulation. guest32-update.sh RUNS: each is timed RUNS
# times, in turns, each run from the product as installed; the medians go to
# /out/results as "KEY MICROSECONDS" lines, every time in /out/KEY.times.
set -eu
RUNS=$1
PRODUCT="$WINEPREFIX/drive_c/Program Files (x86)/VELMORA/Fabrimo"

wine 'C:\windows\syswow64\msiexec.exe' /i 'Z:\in\Fabrimo.msi' /qn
wineserver -w  # the installation's server ends first: a second one would not start
. ./virtual-display.sh
start_virtual_display
wineserver -p  # one server for all runs: none of them pays its start

destination() { case $1 in Data_*) echo "Data/${1#Data_}" ;; *) echo "$1" ;; esac; }
unplace() { for f in update/*; do rm -f "$PRODUCT/$(destination "$(basename "$f")")"; done; }
placed() {
    for f in update/*; do cmp -s "$f" "$PRODUCT/$(destination "$(basename "$f")")" || return 1; done
}
# time_us KEY COMMAND...: one run from the product as installed, its wall time
# appended to KEY.times; the run must place every file.
time_us() {
    key=$1
    shift
    unplace
    start=$(date +%s%N)
    timeout 600 "$@" >/dev/null 2>&1 || { echo "guest bench: '$*' failed" >&2; exit 1; }
    end=$(date +%s%N)
    placed || { echo "guest bench: '$*' did not place every file" >&2; exit 1; }
    echo $(((end - start) / 1000)) >>"/out/$key.times"
}
median() { sort -n "/out/$1.times" | sed -n "$(((RUNS + 1) / 2))p"; }

# A first run of each, untimed, warms the caches of both alike.
time_us warm wine nsis-update.exe /S
time_us warm wine sfx-update.exe /quiet
i=0
while [ $i -lt "$RUNS" ]; do
    time_us guest_nsis_update_us wine nsis-update.exe /S
    time_us guest_sfx_update_us wine sfx-update.exe /quiet
    i=$((i + 1))
done
for key in guest_sfx_update_us guest_nsis_update_us; do
    echo "$key $(median $key)" | tee -a /out/results
done
wineserver -k
stop_virtual_display
