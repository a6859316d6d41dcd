#!/bin/sh
# The 32-bit build's tests, run in the 32-bit guest (/in holds this folder's
# files, the build's programs in bin/ and the test products in products/).
# Each step leaves STEP.log and STEP.status in /out, and its time in
# /out/times; the installer's pictures go to /out/pictures. The test
# products are installed by the 32-bit Windows Installer into the 64-bit
# prefix, where they land under "Program Files (x86)".
set -u
OUT=/out
mkdir -p "$OUT/pictures"

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# step NAME COMMAND...: runs the command as one test step.
step() {
    name=$1
    shift
    started=$(now_ms)
    "$@" >"$OUT/$name.log" 2>&1
    status=$?
    ms=$(($(now_ms) - started))
    seconds=$((ms / 1000)).$(printf '%03d' $((ms % 1000)))
    echo "$status" >"$OUT/$name.status"
    echo "$name $seconds" >>"$OUT/times"
    echo "guest: $name: exit status $status in $seconds s"
}

msiexec32() { wine 'C:\windows\syswow64\msiexec.exe' "$@"; }

install_products() {
    for product in "$@"; do
        msiexec32 /i "Z:\\in\\products\\$product.msi" /qn || { echo "msiexec could not install $product"; return 1; }
    done
}

# The host product goes; the others stay.
remove_host_product() {
    # shellcheck disable=SC2046
    set -- $(grep '^fabrimo ' products/products)
    msiexec32 /x "$3" /qn
}

. ./virtual-display.sh
start_virtual_display
wineserver -p
step wine_start wine cmd /c exit 0
step products install_products fabrimo lite viewer
step archive_tests wine bin/archive_tests_win.exe
step window_tests wine bin/window_tests.exe
step installer_e2e env GTEST_FILTER='-NoHostInstallerTest.*:PlantedDllTest.*:FleetInstallerTest.AppliesAChain*' \
    SFX_SCREENSHOT_DIR='Z:\out\pictures' wine bin/installer_e2e_tests.exe
step installer_patch_chain wine bin/installer_e2e_tests.exe --gtest_filter='FleetInstallerTest.AppliesAChain*'
step installer_planted_dlls env WINEDLLOVERRIDES='mscoree,mshtml=;version,msi=n,b' \
    wine bin/installer_e2e_tests.exe --gtest_filter='PlantedDllTest.*'
step sfxpack_cli sh ./sfxpack_cli_test.sh /in/bin/sfxpack.exe /in/bin/SelfExtractor.exe wine
step remove_host_product remove_host_product
step installer_e2e_no_host wine bin/installer_e2e_tests.exe --gtest_filter='NoHostInstallerTest.*'
wineserver -k
stop_virtual_display
