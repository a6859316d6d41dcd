# Sourced by the scripts that measure the shipped stub built from an edited
# copy of this tree (bench/stub-without-patches.sh,
# bench/stub-with-aware-patches.sh). Needs REPO_ROOT.
#
# stub_variant_copy NAME: a fresh copy of the tracked files as they are now in
#   build/bench/NAME/src; sets copy to build/bench/NAME.
# stub_variant_build: builds the copy's 32-bit installer as the win32 build
#   does (cmake/Installer32.cmake), into $copy/build/bin/SelfExtractor.exe.
stub_variant_copy() {
    copy=$REPO_ROOT/build/bench/$1
    rm -rf "$copy/src"
    mkdir -p "$copy/src"
    (cd "$REPO_ROOT" && git ls-files -z | xargs -0 cp --parents -p -t "$copy/src")
}

stub_variant_build() {
    cmake -S "$copy/src" -B "$copy/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$copy/src/cmake/mingw-i686.cmake" -DMINGW_THREADS=win32 \
        -DSFX_INSTALLER_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DSFX_DEPS_DIR="$REPO_ROOT/build/deps" >&2
    cmake --build "$copy/build" --target SelfExtractor >&2
}
