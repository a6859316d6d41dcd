#!/bin/sh
# Builds the 32-bit guest once per machine and list of contents (see
# scripts/guest32-env.sh for where it is kept): a Debian root file system
# with Wine's 32- and 64-bit halves, made by mmdebstrap from Debian's archive
# and turned into an ext4 image without mounting, then booted once to create
# the WoW64 Wine prefix, which is kept in a qcow2 overlay of the image. From
# nothing this takes about 10 minutes; when the guest is there, nothing.
# Installs what it needs on the host (QEMU, mmdebstrap); nothing 32-bit.
# Runs as root (mmdebstrap keeps the files' owners only then).
set -eu
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$REPO_ROOT/scripts/guest32-env.sh"

[ -f "$GUEST_DIR/ready" ] && exit 0

fail() {
    echo "guest32-image: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "the guest's root file system is made as root; run as root"

missing=""
for p in qemu-system-x86 qemu-utils mmdebstrap e2fsprogs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "guest32-image: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q || fail "the package archive is unreachable (apt-get update failed)"
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing || fail "could not install$missing"
fi

mkdir -p "$GUEST_CACHE"
# One build at a time; a second caller waits and then finds the guest ready.
if [ -z "${SFX_GUEST_LOCKED:-}" ]; then
    SFX_GUEST_LOCKED=1 exec flock "$GUEST_CACHE/.lock" "$0" "$@"
fi
[ -f "$GUEST_DIR/ready" ] && exit 0

free_kb=$(df -Pk "$GUEST_CACHE" | awk 'NR == 2 { print $4 }')
[ "$free_kb" -ge $((8 * 1024 * 1024)) ] ||
    fail "building the guest needs 8 GB free in $GUEST_CACHE; $((free_kb / 1024)) MB are"

# A build cut short may leave the root file system's mounts behind: never
# remove across them. Guests with other contents go: one is kept per machine.
if findmnt -rn -o TARGET | grep -q "^$GUEST_CACHE/"; then
    fail "file systems are still mounted below $GUEST_CACHE; unmount them first"
fi
rm -rf --one-file-system "$GUEST_CACHE/$GUEST_SUITE"-*
mkdir -p "$GUEST_DIR"
started=$(date +%s)
echo "guest32-image: building the guest's root file system in $GUEST_DIR (5-10 minutes)"
rootfs=$GUEST_DIR/rootfs
# shellcheck disable=SC2086
mmdebstrap --mode=root --variant=apt --architectures=amd64,i386 \
    --include="$(echo $GUEST_PACKAGES | tr ' ' ,)" \
    --aptopt='APT::Install-Recommends "false"' \
    --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-include=/usr/share/locale/locale.alias' \
    --customize-hook="upload $REPO_ROOT/scripts/guest32-boot.sh /usr/local/sbin/sfx-boot" \
    --customize-hook='chmod 755 "$1/usr/local/sbin/sfx-boot"' \
    "$GUEST_SUITE" "$rootfs" \
    "deb $GUEST_MIRROR $GUEST_SUITE main" \
    "deb $GUEST_MIRROR $GUEST_SUITE-updates main" \
    "deb $GUEST_SECURITY $GUEST_SUITE-security main" ||
    fail "mmdebstrap could not make the root file system (is $GUEST_MIRROR reachable?)"
cp "$rootfs"/boot/vmlinuz-* "$GUEST_DIR/vmlinuz"
cp "$rootfs"/boot/initrd.img-* "$GUEST_DIR/initrd.img"
mkfs.ext4 -q -F -d "$rootfs" "$GUEST_DIR/root.img" "$GUEST_IMAGE_SIZE" || fail "mkfs.ext4 failed"
rm -rf --one-file-system "$rootfs"
echo "guest32-image: root file system done in $(($(date +%s) - started)) s"

echo "guest32-image: creating the Wine prefix in the guest (2-5 minutes)"
prefix_started=$(date +%s)
qemu-img create -q -f qcow2 -F raw -b "$GUEST_DIR/root.img" "$GUEST_DIR/prefix-new.qcow2"
empty=$(mktemp -d)
# The prefix draws on an X display without a window manager: Wine's own frames.
"$REPO_ROOT/scripts/guest32-run.sh" --writable "$GUEST_DIR/prefix-new.qcow2" --timeout 900 \
    --out "$empty/out" "$empty" sh -c \
    'wineboot -i && wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f && wineserver -w' ||
    fail "creating the Wine prefix in the guest failed"
rm -rf "$empty"
mv "$GUEST_DIR/prefix-new.qcow2" "$GUEST_DIR/prefix.qcow2"
echo "guest32-image: prefix done in $(($(date +%s) - prefix_started)) s"
touch "$GUEST_DIR/ready"
echo "guest32-image: the guest is ready in $(($(date +%s) - started)) s"
