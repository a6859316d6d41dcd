# Sourced by the scripts that build a library for mingw-w64 from Debian's
# source package (Debian packages these libraries for Linux only).
#
# fetch_debian_source PACKAGE FETCH_DIR: downloads PACKAGE's source package
# into FETCH_DIR once (shared by the targets), with a list of sources of its
# own so that the machine's apt configuration is left as it is, and prints the
# path of its .dsc. One fetch at a time: two builds may be configured at once.
fetch_debian_source() {
    package=$1
    mkdir -p "$2"
    fetch_dir=$(cd "$2" && pwd)
    (
        flock 9
        if ! ls "$fetch_dir/${package}"_*.dsc >/dev/null 2>&1; then
            mkdir -p "$fetch_dir/lists/partial" "$fetch_dir/cache/archives/partial"
            . /etc/os-release
            echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main" \
                >"$fetch_dir/sources.list"
            apt_private() {
                apt-get -q -o Dir::Etc::SourceList="$fetch_dir/sources.list" \
                    -o Dir::Etc::SourceParts=/nonexistent -o Dir::State::Lists="$fetch_dir/lists" \
                    -o Dir::Cache="$fetch_dir/cache" -o Debug::NoLocking=1 "$@"
            }
            apt_private update >&2
            (cd "$fetch_dir" && apt_private source --download-only "$package" >&2)
        fi
    ) 9>"$fetch_dir/.lock"
    ls "$fetch_dir/${package}"_*.dsc | tail -n 1
}
