#!/bin/sh
# The 32-bit guest's init program for one run, carried on the input disk as
# /in/.init: runs /in/.run in /in under the time limit in /in/.limit, with
# Wine's 64-bit prefix (the 32-bit programs run in it through WoW64), leaves
# the exit status in /out/.status, writes /out as a tar onto the output disk
# and powers the machine off. Console lines of its own start with "guest:".
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
export WINEPREFIX=/root/.wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

echo "guest: booted in $(cut -d' ' -f1 /proc/uptime) s"
cd /in || exit 125
timeout -k 10 "$(cat /in/.limit)" sh /in/.run </dev/null
status=$?
[ $status -ne 124 ] && [ $status -ne 137 ] || echo "guest: the command ran out of time"
wineserver -k 2>/dev/null
echo "$status" >/out/.status
(cd /out && tar cf /dev/vdb .)
sync
echo "guest: exit status $status after $(cut -d' ' -f1 /proc/uptime) s"
echo o >/proc/sysrq-trigger
sleep 60
