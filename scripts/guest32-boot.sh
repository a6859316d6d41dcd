#!/bin/sh
# The 32-bit guest's first process, baked into its image: mounts what a
# system needs, unpacks the input disk (a tar on /dev/vdc) into /in and hands
# over to the init program that came with it. Without one it powers off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm /in /out
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mount -t tmpfs -o size=3g tmpfs /in
mount -t tmpfs -o size=1g tmpfs /out
if tar xf /dev/vdc -C /in 2>/dev/null && [ -x /in/.init ]; then
    exec /in/.init
fi
echo "guest: no init program on the input disk"
sync
echo o >/proc/sysrq-trigger
