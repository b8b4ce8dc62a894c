# A second program beside the one lib.sh tracks, and driving either of two windows by its id: for the
# tests of two windows on one file. Sourced after harness/lib.sh, with $file the password file.

# ---- The second program: started and tracked beside the one lib.sh tracks ----
B_PID=
B_ERR=$SK_TMP/b.err
start_b() { # start_b [WRAPPER...]
    "$@" "$SEALKEEP_BIN" "$file" >"$SK_TMP/b.out" 2>"$B_ERR" </dev/null &
    B_PID=$!
    sk_cleanup_add "kill $B_PID 2>/dev/null"
}
# The visible main window that is not WID.
wait_other_window() {
    local i wid
    for ((i = 0; i < 60; i++)); do
        for wid in $(_sk_main_windows 1); do
            [ "$wid" != "$1" ] && { echo "$wid"; return 0; }
        done
        sleep 0.5
    done
    return 1
}
wait_b_exit() {
    local i
    for ((i = 0; i < 200; i++)); do
        kill -0 "$B_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$B_PID" 2>/dev/null && kill -KILL "$B_PID"
    wait "$B_PID" 2>/dev/null
}

# ---- Driving one window (its id in $SK_WID; both windows have the same size) ----
use() { SK_WID=$1; }
title() { sk_x xdotool getwindowname "$1" 2>/dev/null; }
wait_title() { # wait_title WID TITLE
    local i
    for ((i = 0; i < 150; i++)); do
        [ "$(title "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
# Waits for a dialog window named NAME; prints its id.
wait_dialog() {
    local i wid
    for ((i = 0; i < 150; i++)); do
        wid=$(sk_x xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.1
    done
    return 1
}
no_dialog() { ! sk_x xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# The selected account's password, through Action > Copy password.
copy_password() {
    sk_focus
    sk_x xclip -selection clipboard </dev/null
    sk_menu a 1
    sleep 0.4
    sk_selection clipboard
}
# The file's digest, and waiting until it is no longer DIGEST (a save landed).
digest() { sha256sum <"$file" | cut -c1-64; }
wait_digest_not() {
    local i
    for ((i = 0; i < 200; i++)); do
        [ "$(digest)" != "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
