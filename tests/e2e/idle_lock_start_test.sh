# The idle limit stored before the program starts is counted in minutes by the window's own start: with
# 1 minute stored, a loaded window is still open when a copied password is cleared after a few seconds.
# That clearing is the event waited for: an idle lock read as seconds would have come (and cleared the
# clipboard) before it.
source "$(dirname "$0")/../harness/lib.sh"

clear_seconds=4
GSETTINGS_BACKEND=dconf timeout 10 gsettings set "$SK_SCHEMA" lock-idle-minutes 1 ||
    sk_fail "cannot store the idle limit"
GSETTINGS_BACKEND=dconf timeout 10 gsettings set "$SK_SCHEMA" clipboard-clear-seconds "$clear_seconds" ||
    sk_fail "cannot store the clipboard's clearing time"

passphrase=idle-pass-3
file=$SK_TMP/accounts.gpg
sk_record acme web alpha-host ssh 22 alice "pw-alpha" | sk_encrypt_symmetric "$file" "$passphrase"

sk_start_wm || exit 1
sk_start "$file"
sk_wait_window 20 || { sk_fail "no window: $(sk_stderr)"; sk_finish; }
sk_type_passphrase "$passphrase"
sleep 3
sk_type "alic"
sleep 0.3

# Copies the password of the selected row by the Action menu; prints what the clipboard holds then.
copy_password() {
    sk_menu a 1 >/dev/null
    sleep 0.3
    sk_selection clipboard
}

copied=$(sk_now)
sk_check_eq "the password is copied from the loaded window" "pw-alpha" "$(copy_password)"
cleared=
for _ in $(seq 150); do
    [ -z "$(sk_selection clipboard)" ] && { cleared=$(sk_since "$copied"); break; }
    sleep 0.1
done
sk_check "the copied password is cleared" test -n "$cleared"
sk_log "cleared after ${cleared:-?} s"
# Cleared by its own timer, not by a lock that came sooner.
sk_check "the clipboard was cleared by its timer, not sooner" sk_below "$((clear_seconds - 1))" "${cleared:-0}"
sk_check_eq "the window still shows the file: the password is copied again" "pw-alpha" "$(copy_password)"

sk_close_window
sk_wait_exit 10
sk_finish
