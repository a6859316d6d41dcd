#!/bin/sh
# Runs one command in the 32-bit guest and returns its exit status:
#
#   guest32-run.sh [--timeout SECONDS] [--out DIR] INPUT_DIR COMMAND [ARG...]
#
# INPUT_DIR is copied to /in in the guest and COMMAND runs there, in /in,
# with Wine's prefix ready ($WINEPREFIX). What it writes to /out comes back in
# DIR (default: INPUT_DIR/../out). Its output arrives on the console as it
# runs. The guest starts each time from the same prepared prefix; nothing it
# changes is kept. Exit status: the command's, 124 when it ran out of time,
# 125 when the guest could not run it. Builds the guest first when needed
# (scripts/guest32-image.sh).
#
# --writable IMAGE (for the image script) boots IMAGE itself and keeps what
# the command changes.
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$REPO_ROOT/scripts/guest32-env.sh"

usage() {
    echo "usage: guest32-run.sh [--timeout SECONDS] [--out DIR] INPUT_DIR COMMAND [ARG...]" >&2
    exit 2
}
limit=1200 out="" writable=""
while [ $# -gt 0 ]; do
    case $1 in
        --timeout) limit=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --writable) writable=$2; shift 2 ;;
        --help) echo "usage: guest32-run.sh [--timeout SECONDS] [--out DIR] INPUT_DIR COMMAND [ARG...]"; exit 0 ;;
        -*) usage ;;
        *) break ;;
    esac
done
[ $# -ge 2 ] || usage
input=$(cd "$1" && pwd)
shift
out=${out:-$(dirname "$input")/out}

if [ -z "$writable" ]; then
    "$REPO_ROOT/scripts/guest32-image.sh" >&2 || exit 125
    root="file=$GUEST_DIR/prefix.qcow2,format=qcow2,snapshot=on"
else
    root="file=$writable,format=qcow2"
fi

# Single quotes around each argument, so that the guest's shell sees them as given.
quote() {
    for arg in "$@"; do printf "'%s' " "$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")"; done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/in"
cp "$REPO_ROOT/scripts/guest32-init.sh" "$work/in/.init"
echo "$limit" >"$work/in/.limit"
quote "$@" >"$work/in/.run"
tar cf "$work/in.tar" -C "$input" . -C "$work/in" .init .limit .run
truncate -s 1G "$work/out.raw"

# The host's limit leaves room for the boot and for writing the results.
timeout -k 10 $((limit + 300)) \
    sh -c 'REPO_ROOT=$1; . "$1/scripts/guest32-env.sh"; shift; guest_qemu "$@"' guest32 "$REPO_ROOT" \
    -drive "if=virtio,$root" \
    -drive "if=virtio,file=$work/out.raw,format=raw" \
    -drive "if=virtio,file=$work/in.tar,format=raw,readonly=on" </dev/null | sed -u 's/\r$//' || true

mkdir -p "$out"
if ! tar xf "$work/out.raw" -C "$out" 2>/dev/null || [ ! -f "$out/.status" ]; then
    echo "guest32-run: the guest ended without a result (out of time, or it did not boot)" >&2
    exit 125
fi
status=$(cat "$out/.status")
rm -f "$out/.status"
exit "$status"
