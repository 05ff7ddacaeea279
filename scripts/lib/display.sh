# Sourced by the scripts that need an X display. ensure_display: without $DISPLAY, starts a private
# Xvfb on a free display number, exports DISPLAY and sets XVFB_PID; stop_display ends it again. The Xvfb
# runs in a session of its own, so that a Ctrl-C at the terminal reaches the script and the programs
# that use the display, which end first, and not the display under them (stop_display ends it).
XVFB_PID=""

ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    local n
    for n in $(seq 90 140); do
        if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
        setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        export DISPLAY=":$n"
        return 0
    done
    echo "no free display number for Xvfb" >&2
    return 1
}

stop_display() {
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
