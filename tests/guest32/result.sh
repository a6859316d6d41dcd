#!/bin/sh
# The result of one step of the guest run: result.sh OUT STEP shows the
# step's log and exits with its status (1 when the step never ran).
OUT=$1
STEP=$2
if [ ! -f "$OUT/$STEP.status" ]; then
    echo "guest32: the step $STEP did not run in the guest" >&2
    exit 1
fi
cat "$OUT/$STEP.log"
exit "$(cat "$OUT/$STEP.status")"
