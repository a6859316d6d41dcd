#!/bin/sh
# Makes the Linux locale ja_JP.UTF-8 when it is missing. The double-byte name
# tests run Wine with it (Wine's ANSI code page is then 932); file names reach
# Wine's programs intact only when it exists. Needs the package locales
# (scripts/setup-deps.sh); as root, or through sudo without a prompt.
set -eu
locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && exit 0
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo -n"; fi
echo "setup-locale: generating ja_JP.UTF-8" >&2
$SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
