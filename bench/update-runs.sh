# Sourced by bench/before-after.sh (under wine64) and
# bench/guest32-before-after.sh (in the 32-bit guest): whole updates of the
# test product, timed one by one. Needs PRODUCT (the product's folder), the
# update's files in update/ (named as the copy pass places them) and
# RUN_TIMEOUT (seconds); writes RESULTS.

# Where the copy pass places update/NAME: Data_X goes into Data as X.
destination() { case $1 in Data_*) echo "Data/${1#Data_}" ;; *) echo "$1" ;; esac; }
unplace() { for f in update/*; do rm -f "$PRODUCT/$(destination "$(basename "$f")")"; done; }
placed() {
    for f in update/*; do cmp -s "$f" "$PRODUCT/$(destination "$(basename "$f")")" || return 1; done
}

# one_run KEY INSTALLER: one quiet run from the product as installed; its
# wall time in microseconds and its log (lines joined by '|') go to RESULTS
# as a line "KEY TIME LOG". A run that fails or places less ends the script.
one_run() {
    unplace
    rm -f run.log
    status=0
    start=$(date +%s%N)
    timeout "$RUN_TIMEOUT" wine "$2" /quiet /log run.log >/dev/null 2>&1 || status=$?
    end=$(date +%s%N)
    [ $status -eq 0 ] || { echo "bench: $2 failed ($status)" >&2; cat run.log >&2; exit 1; }
    placed || { echo "bench: $2 did not place every file" >&2; exit 1; }
    printf '%s\t%s\t%s\n' "$1" $(((end - start) / 1000)) "$(tr -d '\r' <run.log | tr '\n' '|')" >>"$RESULTS"
}

# in_turns PREFIX RUNS: a warm run of each, then RUNS of each in turns, as
# PREFIX_before and PREFIX_after, of before-PREFIX.exe and after-PREFIX.exe.
in_turns() {
    one_run warm "before-$1.exe"
    one_run warm "after-$1.exe"
    i=0
    while [ $i -lt "$2" ]; do
        one_run "$1_before" "before-$1.exe"
        one_run "$1_after" "after-$1.exe"
        i=$((i + 1))
    done
    unplace
}
