# Sourced by the scripts of the 32-bit guest, the emulated x86-64 machine
# whose Debian runs Wine with its 32-bit half, so that the shipped 32-bit
# build runs as it does for users. Sets where the guest's files are kept:
# outside the clone, so that every clone on this machine (CI's fresh one
# too) reuses them, in a folder named after what the image holds.
#
#   GUEST_DIR/root.img      the root file system (raw ext4)
#   GUEST_DIR/vmlinuz, initrd.img
#   GUEST_DIR/prefix.qcow2  the image with a booted WoW64 Wine prefix on top
#
# Needs REPO_ROOT.

GUEST_SUITE=bookworm
GUEST_MIRROR=http://deb.debian.org/debian
GUEST_SECURITY=http://deb.debian.org/debian-security
# What the guest holds: its kernel, Wine with both halves, a virtual display
# and the tools the tests run there use.
GUEST_PACKAGES="linux-image-amd64 initramfs-tools mount procps mawk
wine wine32 wine64 xvfb xauth x11-utils x11-apps xdotool
osslsigncode openssl"
GUEST_IMAGE_SIZE=6G

if [ -n "${SFX_GUEST_CACHE:-}" ]; then
    GUEST_CACHE=$SFX_GUEST_CACHE
elif [ "$(id -u)" -eq 0 ]; then
    GUEST_CACHE=/var/cache/selfextractor-guest32
else
    GUEST_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/selfextractor-guest32
fi

# The key names the suite, the package list, the size and the boot program
# baked into the image, so that a change to any of them makes a new image.
GUEST_KEY=$( { echo "$GUEST_SUITE $GUEST_MIRROR $GUEST_SECURITY $GUEST_IMAGE_SIZE"
               echo "$GUEST_PACKAGES"
               cat "$REPO_ROOT/scripts/guest32-boot.sh"; } | sha256sum | cut -c1-16)
GUEST_DIR=$GUEST_CACHE/$GUEST_SUITE-$GUEST_KEY

# The emulated machine: TCG on every core; '-smap' because with it QEMU 7.2
# faults every 32-bit process on its return from the kernel.
guest_qemu() {
    qemu-system-x86_64 -machine pc -accel tcg,thread=multi,tb-size=1024 \
        -cpu max,-smap -smp "$(nproc)" -m 4096 \
        -kernel "$GUEST_DIR/vmlinuz" -initrd "$GUEST_DIR/initrd.img" \
        -append "root=/dev/vda rw console=ttyS0 init=/usr/local/sbin/sfx-boot quiet mitigations=off panic=-1 no_timer_check" \
        -nic none -display none -monitor none -serial stdio -no-reboot "$@"
}
