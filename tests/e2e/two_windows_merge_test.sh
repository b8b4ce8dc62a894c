# Two administrators, two real processes, one password file (a passphrase file, then a file encrypted to a
# key): edits to different accounts both end up in the file; edits to the same account put the conflict to
# the second window, whose Cancel keeps the file and its edits, and whose "All mine" and "All theirs" give
# the expected bytes. The window with nothing edited follows every save at once, its selection kept. The
# second window runs under strace: no plaintext reaches a file. Last, a sync tool's conflict copy beside
# the file is merged in from the status row and set aside; a copy made while the file changed elsewhere
# brings only its own change, after the window followed the file; and a copy that cannot be opened does
# not keep a later one from being offered.
source "$(dirname "$0")/../harness/lib.sh"

marker=TWO-WINDOWS-7d3f
trace=$SK_TMP/trace.log
file=$SK_TMP/accounts.gpg

sk_start_wm || exit 1

source "$(dirname "$0")/../harness/two_windows.sh"

# The password of the first account matching SEARCH, as Copy password gives it.
copy_password_of() {
    sk_focus
    sk_search "$1"
    sleep 0.5
    copy_password
}
# edit_password SEARCH NEW: the first account matching SEARCH gets the password NEW (unsaved).
edit_password() {
    sk_focus
    sk_search "$1"
    sleep 0.5
    sk_key F2
    wait_dialog "Edit account" >/dev/null || { sk_fail "no account dialog for $1"; return 1; }
    sk_key alt+p ctrl+a
    sk_type "$2"
    sk_key Return
    sk_wait_main_active
    wait_title "$SK_WID" "*Sealkeep" || sk_fail "the edit of $1 left no unsaved mark"
}
save() { sk_focus; sk_key ctrl+s; }
# Where the tree begins: the first long white run down the window's left edge, beside the icons (the
# right edge may hold a scroll bar). The passphrase prompt stands above the toolbar and pushes it well down.
tree_top() {
    sk_x import -window "$SK_WID" "$SK_TMP/left.png" || return 1
    convert "$SK_TMP/left.png" -crop 1x+20+0 +repage -depth 8 txt:- |
        awk -F'[,:]' 'NR > 1 { white = /#FFFFFF/; if (white && !run) start = $2
                               if (!white && run && $2 - start >= 30) { print start; exit }
                               run = white }'
}
prompt_shown() {
    local top
    top=$(tree_top)
    [ -n "$top" ] && [ "$top" -gt $((TREE_TOP_LOADED + 60)) ]
}
# A file encrypted to a key: a window that finds the file changed asks for the key's passphrase, with a
# line saying why, before it can merge or show the change. Answered here; a passphrase file is opened
# with the passphrase the window holds, and asks nothing.
answer_prompt() { # answer_prompt WID WHAT
    [ "$KIND" = key ] || return 0
    use "$1"
    sk_focus # raised: a picture of a window shows what stands in front of it
    local i
    for ((i = 0; i < 50; i++)); do
        prompt_shown && break
        sleep 0.2
    done
    sk_check "$KIND: $2 asks for the key's passphrase" prompt_shown || return 1
    sk_type_passphrase "$PASS"
    for ((i = 0; i < 50; i++)); do
        prompt_shown || return 0
        sleep 0.2
    done
}

# ---- The file ----
KIND= PASS=
decrypt() {
    gpg --batch --quiet --pinentry-mode loopback --passphrase-fd 3 --decrypt "$file" 2>/dev/null \
        3< <(printf '%s' "$PASS")
}
# The fixture with the passwords of root (acme, h1) and carol (beta, h2) given.
fixture() {
    echo "# kept as it is: $marker"
    sk_record acme web "h1-$marker" ssh 22 root "$1"
    sk_record beta "" h2 ftp 21 carol "$2"
    sk_record gamma "" h3 ssh "" dan "pw-dan-$marker"
}
write_fixture() {
    if [ "$KIND" = symmetric ]; then
        fixture "$1" "$2" | sk_encrypt_symmetric "$file" "$PASS"
    else
        fixture "$1" "$2" | sk_encrypt_public "$file" "$PASS"
    fi
}

# Both windows open the file; A's id in $A_WID, B's in $B_WID.
open_both() { # open_both [WRAPPER FOR B...]
    sk_start "$file"
    sk_wait_window 20 || { sk_fail "$KIND: no first window"; return 1; }
    A_WID=$SK_WID
    sk_type_passphrase "$PASS"
    sleep 1.5
    sk_measure_tree || { sk_fail "$KIND: the tree area was not found"; return 1; }
    TREE_TOP_LOADED=$(tree_top)
    start_b "$@"
    B_WID=$(wait_other_window "$A_WID") || { sk_fail "$KIND: no second window"; return 1; }
    use "$B_WID"
    sk_type_passphrase "$PASS"
    sleep 3
    sk_check_eq "$KIND: the second window loaded the file" "pw-dan-$marker" "$(sk_search dan; sleep 0.5; copy_password)"
}

close_both() {
    use "$B_WID"
    sk_close_window
    wait_b_exit
    use "$A_WID"
    sk_close_window
    sk_wait_exit 20
}

two_windows() {
    KIND=$1 PASS=$2
    local before
    write_fixture pw-root pw-carol
    if [ "$KIND" = symmetric ]; then
        # Started before the trace: a daemon that a traced gpg started would keep strace alive.
        gpg-connect-agent /bye >/dev/null 2>&1
        open_both strace -f -y -s 4096 -e trace=execve,openat,write,writev,pwrite64,pwritev,rename,renameat,renameat2 -o "$trace"
    else
        open_both
    fi || return

    # Different accounts: A saves first; B, with unsaved edits, merges the change at once and its save
    # writes both.
    use "$B_WID"; edit_password carol pw-carol-B
    use "$A_WID"; edit_password root pw-root-A
    before=$(digest)
    save
    wait_digest_not "$before" || sk_fail "$KIND: A's save wrote nothing"
    wait_title "$A_WID" Sealkeep || sk_fail "$KIND: A's save left the unsaved mark"
    answer_prompt "$B_WID" "B, with unsaved edits,"
    sleep 2
    sk_check "$KIND: different accounts: no conflict in B" no_dialog "Merge conflicts"
    use "$B_WID"
    before=$(digest)
    save
    wait_digest_not "$before" || { sk_fail "$KIND: B's save wrote nothing"; shot=$(sk_screenshot "$KIND-b-save") && sk_log "screenshot: $shot"; }
    wait_title "$B_WID" Sealkeep || sk_fail "$KIND: B's save left the unsaved mark"
    sk_check_eq "$KIND: different accounts: the file holds both edits" "$(fixture pw-root-A pw-carol-B)" "$(decrypt)"
    # A had nothing edited: it shows B's save without a key press, root still selected.
    answer_prompt "$A_WID" "A, with nothing edited,"
    sleep 2
    use "$A_WID"
    sk_check_eq "$KIND: A follows the file and keeps its selection" pw-root-A "$(copy_password)"
    sk_check_eq "$KIND: A shows B's edit" pw-carol-B "$(sk_search carol; sleep 0.5; copy_password)"

    # The same account: A saves; B's edit of it conflicts, and B is asked at once.
    use "$B_WID"; edit_password root pw-root-B
    use "$A_WID"; edit_password root pw-root-A2
    before=$(digest)
    save
    wait_digest_not "$before" || sk_fail "$KIND: A's second save wrote nothing"
    answer_prompt "$B_WID" "B"
    local dialog
    dialog=$(wait_dialog "Merge conflicts") || sk_fail "$KIND: the same account: B shows no conflict dialog"
    local theirs_file
    theirs_file=$(digest)
    sk_x xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
    sleep 0.3
    shot=$(sk_screenshot "$KIND-conflict") && sk_log "screenshot: $shot"
    sk_key Escape
    sleep 1
    sk_check_eq "$KIND: Cancel leaves the file as A saved it" "$theirs_file" "$(digest)"
    sk_check_eq "$KIND: Cancel keeps B's edits unsaved" "*Sealkeep" "$(title "$B_WID")"
    use "$B_WID"
    sk_check_eq "$KIND: Cancel keeps B's edit" pw-root-B "$(copy_password)"

    # B's save asks again: All mine.
    save
    answer_prompt "$B_WID" "B's save"
    dialog=$(wait_dialog "Merge conflicts") || sk_fail "$KIND: B's save shows no conflict dialog"
    sk_x xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
    sleep 0.3
    sk_key alt+a alt+m
    wait_digest_not "$theirs_file" || sk_fail "$KIND: All mine saved nothing"
    wait_title "$B_WID" Sealkeep || sk_fail "$KIND: All mine left the unsaved mark"
    sk_check_eq "$KIND: All mine: B's password for root" "$(fixture pw-root-B pw-carol-B)" "$(decrypt)"
    answer_prompt "$A_WID" "A"

    # Once more, with All theirs: B takes A's version and its save writes A's text.
    sleep 2
    use "$B_WID"; edit_password root pw-root-B3
    use "$A_WID"; edit_password root pw-root-A3
    before=$(digest)
    save
    wait_digest_not "$before" || sk_fail "$KIND: A's third save wrote nothing"
    answer_prompt "$B_WID" "B"
    dialog=$(wait_dialog "Merge conflicts") || sk_fail "$KIND: the same account again: no conflict dialog"
    sk_x xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
    sleep 0.3
    sk_key alt+t alt+m
    sleep 1
    use "$B_WID"
    sk_check_eq "$KIND: All theirs: B shows A's password" pw-root-A3 "$(copy_password)"
    before=$(digest)
    save
    wait_title "$B_WID" Sealkeep || sk_fail "$KIND: B's save after All theirs left the unsaved mark"
    sk_check_eq "$KIND: All theirs: A's password for root" "$(fixture pw-root-A3 pw-carol-B)" "$(decrypt)"
    answer_prompt "$A_WID" "A"

    close_both
    sk_check_eq "$KIND: A ends with status 0" 0 "$SK_STATUS"
}

two_windows symmetric 'Two Windows Pass'

# The second window merged and saved under strace: its plaintext went through pipes only.
file_writes=$(grep -E '(write|writev|pwrite64|pwritev)\([0-9]+</' "$trace" | grep -vE '\([0-9]+</dev/' |
    grep -vF "($B_ERR" | grep -vE '^[0-9]+ +write\(2<')
sk_check "the trace saw the merges decrypt the file" grep -q 'execve("[^"]*gpg", \[.*"--decrypt"' "$trace"
sk_check "the trace saw the plaintext go to gpg through a pipe" grep -q "write([0-9]*<pipe:.*$marker" "$trace"
sk_check_not_contains "no write to a regular file holds the plaintext" "$file_writes" "$marker"
sk_check_not_contains "no write to a regular file holds the passphrase" "$file_writes" "Two Windows Pass"
sk_check_not_contains "no command line holds the plaintext" "$(grep 'execve(' "$trace")" "$marker"
leftovers=$(grep -rlaF -- "$marker" "$SK_TMP" "$GNUPGHOME" "$SEALKEEP_SCRATCH" 2>/dev/null | grep -vxF "$trace" |
    grep -v '\.err$' | sort -u)
# (Standard error is a file here, and a load reports lines that are no account there on purpose.)
sk_check_eq "no file holds the plaintext" "" "$leftovers"

sk_gpg_home
two_windows key 'Two Windows Key'

# ---- A conflict copy a sync tool left beside the file: merged in from the status row, set aside ----
KIND=symmetric PASS='Two Windows Pass'
write_fixture pw-root pw-carol
copy="$SK_TMP/accounts.sync-conflict-20261212-101010-ABCDEFG.gpg"
sk_start "$file"
sk_wait_window 20 || { sk_fail "conflict copy: no window"; sk_finish; }
sk_type_passphrase "$PASS"
sleep 2
fixture pw-root pw-carol-copy | sk_encrypt_symmetric "$copy" "$PASS"
sleep 1.5
shot=$(sk_screenshot copy-offered) && sk_log "screenshot: $shot"
before=$(digest)
sk_focus
sk_key alt+m
wait_digest_not "$before" || sk_fail "conflict copy: Merge in saved nothing"
for _ in $(seq 50); do [ -e "$copy.merged" ] && break; sleep 0.1; done
sk_check_eq "conflict copy: the file holds the copy's change" "$(fixture pw-root pw-carol-copy)" "$(decrypt)"
sk_check "conflict copy: set aside as .merged" test -e "$copy.merged"
sk_check "conflict copy: not left under its own name" test ! -e "$copy"
sk_close_window
sk_wait_exit 20

# ---- The file and a copy both changed the common version: the copy brings its own change alone ----
# One machine changed root and added dave: that is the file, and the window follows it. The other
# changed carol: that is the copy. Merge in asks nothing and keeps root's new password and dave.
dave=$(sk_record delta "" h4 ssh "" dave "pw-dave-$marker")
write_fixture pw-root pw-carol
sk_start "$file"
sk_wait_window 20 || { sk_fail "copy after a change: no window"; sk_finish; }
sk_type_passphrase "$PASS"
sleep 2
before=$(digest)
{ fixture pw-root-file pw-carol; echo "$dave"; } | sk_encrypt_symmetric "$SK_TMP/next.gpg" "$PASS"
mv "$SK_TMP/next.gpg" "$file"
for _ in $(seq 50); do [ "$(copy_password_of root)" = pw-root-file ] && break; sleep 0.2; done
sk_check_eq "copy after a change: the window followed the file" pw-root-file "$(copy_password_of root)"
copy="$SK_TMP/accounts.sync-conflict-20261212-111111-ABCDEFG.gpg"
fixture pw-root pw-carol-copy | sk_encrypt_symmetric "$copy" "$PASS"
sleep 1.5
before=$(digest)
sk_focus
sk_key alt+m
wait_digest_not "$before" || sk_fail "copy after a change: Merge in saved nothing"
for _ in $(seq 50); do [ -e "$copy.merged" ] && break; sleep 0.1; done
sk_check "copy after a change: no conflict was asked" no_dialog "Merge conflicts"
sk_check_eq "copy after a change: root and dave from the file, carol from the copy" \
    "$(fixture pw-root-file pw-carol-copy; echo "$dave")" "$(decrypt)"

# ---- A copy that cannot be opened, then a good one: the good one is still offered and merged ----
bad="$SK_TMP/accounts (conflicted copy 2026-12-12 121212).gpg"
printf '\x85\x01\x0cdamaged beyond reading\n' >"$bad"
sleep 1.5
sk_focus
sk_key alt+m
sleep 1.5
good="$SK_TMP/accounts.sync-conflict-20261212-131313-ABCDEFG.gpg"
{ fixture pw-root-file pw-carol-copy; echo "$dave"; sk_record eps "" h5 ssh "" erin "pw-erin-$marker"; } |
    sk_encrypt_symmetric "$good" "$PASS"
sleep 1.5
before=$(digest)
sk_focus
sk_key alt+m
wait_digest_not "$before" || sk_fail "unreadable copy: the good copy after it was not merged"
for _ in $(seq 50); do [ -e "$good.merged" ] && break; sleep 0.1; done
sk_check_contains "unreadable copy: the good copy's account is in" "$(decrypt)" "pw-erin-$marker"
sk_check "unreadable copy: left under its own name" test -e "$bad"
sk_check "unreadable copy: never set aside" test ! -e "$bad.merged"
sk_close_window
sk_wait_exit 20

sk_finish
