# Sourced by the scripts that show windows without a person's display:
# start_virtual_display starts Xvfb on a free display number, exports
# DISPLAY and sets XVFB_PID; stop_virtual_display ends it.
start_virtual_display() {
    display=90
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$display"
    tries=0
    until xdpyinfo >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 100 ] || { echo "Xvfb did not start on $DISPLAY" >&2; return 1; }
        sleep 0.1
    done
}

stop_virtual_display() {
    [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
}
