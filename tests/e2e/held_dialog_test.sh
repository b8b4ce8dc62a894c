# An Edit account dialog left open in one window while another window's save lands: the first window
# follows the file under the dialog, and its OK still applies the edit, to the account it was opened on.
# Where the other window changed that very account, the user is asked whose version stays (All mine here),
# and the save writes the answer. Then the same for Change password and for the question of Delete.
source "$(dirname "$0")/../harness/lib.sh"

file=$SK_TMP/accounts.gpg
PASS='Held Dialog Pass'

sk_start_wm || exit 1

source "$(dirname "$0")/../harness/two_windows.sh"

# open_edit SEARCH NEW: Edit on the first account matching SEARCH, the password NEW typed, the dialog left
# open; prints its id.
open_edit() {
    sk_focus
    sk_search "$1"
    sleep 0.5
    sk_key F2
    local dialog
    dialog=$(wait_dialog "Edit account") || return 1
    sk_key alt+p ctrl+a
    sk_type "$2"
    echo "$dialog"
}
# edit_password SEARCH NEW: the same, and OK.
edit_password() {
    open_edit "$1" "$2" >/dev/null || { sk_fail "no account dialog for $1"; return 1; }
    sk_key Return
    sk_wait_main_active
    wait_title "$SK_WID" "*Sealkeep" || sk_fail "the edit of $1 left no unsaved mark"
}
save() { sk_focus; sk_key ctrl+s; }
decrypt() {
    gpg --batch --quiet --pinentry-mode loopback --passphrase-fd 3 --decrypt "$file" 2>/dev/null \
        3< <(printf '%s' "$PASS")
}
fixture() {
    sk_record acme web h1 ssh 22 root "$1"
    sk_record acme web h1 ssh 22 admin pw-admin
    sk_record beta "" h2 ftp 21 carol "$2"
}
# A saves SEARCH's new password NEW; B, with nothing edited but the dialog, follows the file.
a_saves() {
    use "$A_WID"
    edit_password "$1" "$2"
    local before
    before=$(digest)
    save
    wait_digest_not "$before" || sk_fail "A's save of $1 wrote nothing"
    wait_title "$A_WID" Sealkeep || sk_fail "A's save of $1 left the unsaved mark"
    # Time for B to see the change and follow it under its dialog.
    sleep 3
}
# OK in B's dialog, given the keyboard again.
b_ok() {
    use "$B_WID"
    sk_x xdotool windowactivate --sync "$1" >/dev/null 2>&1
    sleep 0.3
    sk_key Return
}

fixture pw-root pw-carol | sk_encrypt_symmetric "$file" "$PASS"
sk_start "$file"
sk_wait_window 20 || { sk_fail "no first window"; sk_finish; }
A_WID=$SK_WID
sk_type_passphrase "$PASS"
sleep 1.5
sk_measure_tree || { sk_fail "the tree area was not found"; sk_finish; }
start_b
B_WID=$(wait_other_window "$A_WID") || { sk_fail "no second window"; sk_finish; }
use "$B_WID"
sk_type_passphrase "$PASS"
sleep 3

# Another account changed meanwhile: B's OK applies its edit, unasked, beside A's change.
use "$B_WID"
dialog=$(open_edit root pw-root-B) || sk_fail "B: no account dialog"
a_saves carol pw-carol-A
b_ok "$dialog"
wait_title "$B_WID" "*Sealkeep" || sk_fail "B's OK after the follow was lost"
sk_check "another account: B is not asked" no_dialog "Merge conflicts"
use "$B_WID"
sk_check_eq "another account: B shows its edit" pw-root-B "$(copy_password)"
sk_check_eq "another account: B shows A's change" pw-carol-A "$(sk_search carol; sleep 0.5; copy_password)"
before=$(digest)
save
wait_digest_not "$before" || sk_fail "B's save wrote nothing"
wait_title "$B_WID" Sealkeep || sk_fail "B's save left the unsaved mark"
sk_check_eq "another account: the file holds both" "$(fixture pw-root-B pw-carol-A)" "$(decrypt)"
sleep 3

# The same account changed meanwhile: B's OK asks; All mine keeps B's edit.
use "$B_WID"
dialog=$(open_edit root pw-root-B2) || sk_fail "B: no second account dialog"
a_saves root pw-root-A2
b_ok "$dialog"
conflicts=$(wait_dialog "Merge conflicts") || sk_fail "the same account: B's OK asked nothing"
shot=$(sk_screenshot held-conflict) && sk_log "screenshot: $shot"
sk_x xdotool windowactivate --sync "$conflicts" >/dev/null 2>&1
sleep 0.3
sk_key alt+a alt+m
wait_title "$B_WID" "*Sealkeep" || sk_fail "All mine left no unsaved edit"
use "$B_WID"
sk_check_eq "the same account: All mine shows B's password" pw-root-B2 "$(sk_search root; sleep 0.5; copy_password)"
before=$(digest)
save
wait_digest_not "$before" || sk_fail "B's second save wrote nothing"
wait_title "$B_WID" Sealkeep || sk_fail "B's second save left the unsaved mark"
sk_check_eq "the same account: the file holds B's answer" "$(fixture pw-root-B2 pw-carol-A)" "$(decrypt)"
sleep 3

# Change password on root, left open while A changes carol.
use "$B_WID"
sk_focus
sk_search root
sleep 0.5
sk_menu e 4
dialog=$(wait_dialog "Change password") || sk_fail "B: no Change password dialog"
sk_key alt+p
sk_type pw-root-B3
a_saves carol pw-carol-A2
b_ok "$dialog"
wait_title "$B_WID" "*Sealkeep" || sk_fail "B's Change password after the follow was lost"
sk_check "change password: B is not asked" no_dialog "Merge conflicts"
use "$B_WID"
sk_check_eq "change password: B shows its new password" pw-root-B3 "$(sk_search root; sleep 0.5; copy_password)"
before=$(digest)
save
wait_digest_not "$before" || sk_fail "B's third save wrote nothing"
wait_title "$B_WID" Sealkeep || sk_fail "B's third save left the unsaved mark"
sk_check_eq "change password: the file holds both" "$(fixture pw-root-B3 pw-carol-A2)" "$(decrypt)"
sleep 3

# Delete of acme's two accounts, the question left open while A changes carol.
use "$B_WID"
sk_focus
sk_search acme
sleep 0.5
sk_menu e 3
sk_wait_dialog >/dev/null || sk_fail "B: no question for Delete"
dialog=$(sk_x xdotool getactivewindow)
a_saves carol pw-carol-A3
use "$B_WID"
sk_x xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
sleep 0.3
sk_key alt+d
wait_title "$B_WID" "*Sealkeep" || sk_fail "B's Delete after the follow was lost"
before=$(digest)
save
wait_digest_not "$before" || sk_fail "B's fourth save wrote nothing"
wait_title "$B_WID" Sealkeep || sk_fail "B's fourth save left the unsaved mark"
sk_check_eq "delete: the file holds A's change and neither of acme's accounts" \
    "$(sk_record beta "" h2 ftp 21 carol pw-carol-A3)" "$(decrypt)"

use "$B_WID"
sk_close_window
wait_b_exit
use "$A_WID"
sk_close_window
sk_wait_exit 20
sk_finish
