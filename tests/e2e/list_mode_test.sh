# `sealkeep --list FILE` as a person and as git run it: no display, no session bus, no settings; gpg asks
# its agent's pinentry for the passphrase (a stand-in here that answers what the test "types" and counts
# how often it was asked). The listing has every account with its password masked, and nothing of a file
# gpg cannot open; as git's textconv it shows in `git log -p` which accounts changed, and no password.
source "$(dirname "$0")/../harness/lib.sh"

sk_gpg_home
pinentry=$SK_TMP/pinentry
typed=$SK_TMP/typed
asked=$SK_TMP/asked
cat >"$pinentry" <<PINENTRY
#!/bin/sh
echo 'OK ready'
while IFS= read -r command; do
    case \$command in
        GETPIN*) echo asked >>'$asked'; printf 'D %s\nOK\n' "\$(cat '$typed')" ;;
        BYE*) echo OK; exit 0 ;;
        *) echo OK ;;
    esac
done
PINENTRY
chmod +x "$pinentry"
echo "pinentry-program $pinentry" >"$GNUPGHOME/gpg-agent.conf"
passphrase='list pass'
times_asked() { if [ -f "$asked" ]; then wc -l <"$asked" | tr -d ' '; else echo 0; fi; }

# The program as git finds it: by name on PATH.
bin=$SK_TMP/bin
mkdir -p "$bin"
ln -s "$SEALKEEP_BIN" "$bin/sealkeep"

# Outside the desktop session: nothing to show a window on, no bus, no schema.
list() { # list FILE: the listing's stdout, stderr and status in $SK_TMP/list.{out,err,status}
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u GSETTINGS_SCHEMA_DIR \
        PATH="$bin:$PATH" sealkeep --list "$1" >"$SK_TMP/list.out" 2>"$SK_TMP/list.err" </dev/null
    echo $? >"$SK_TMP/list.status"
}

passwords=(s3cret 'semi;colon=eq' 'p\xe4ss' 'crlf-pw')
{
    echo '# root on h1 was s3cret-old until May'
    sk_record Acme web h1 ssh 22 root s3cret
    sk_record Acme web h1 ssh 22 backup ''
    sk_record 'Soci'$'\xe9''t'$'\xe9' db h2 ssh '' 'r'$'\xe9''mi' 'semi;colon=eq'
    printf 'customer=Beta;group=;server=h3;service=ftp;serviceplus=;user=ftp;password=p\xe4ss\r\n'
    printf 'customer=Beta;group=;server=h4;service=ssh;serviceplus=;user=op;password=crlf-pw'
} | sk_encrypt_symmetric "$SK_TMP/accounts.gpg" "$passphrase"

expected=$(
    printf 'customer=Acme;group=web;server=h1;service=ssh;serviceplus=22;user=root;password=********\n'
    printf 'customer=Acme;group=web;server=h1;service=ssh;serviceplus=22;user=backup;password=********\n'
    printf 'customer=Soci\xe9t\xe9;group=db;server=h2;service=ssh;serviceplus=;user=r\xe9mi;password=********\n'
    printf 'customer=Beta;group=;server=h3;service=ftp;serviceplus=;user=ftp;password=********\n'
    printf 'customer=Beta;group=;server=h4;service=ssh;serviceplus=;user=op;password=********\n'
    echo .
)
expected=${expected%.}

printf '%s' "$passphrase" >"$typed"
list "$SK_TMP/accounts.gpg"
sk_check_eq "the right passphrase: exit status 0" 0 "$(cat "$SK_TMP/list.status")"
sk_check_file "every account, in file order, each password masked, the note left out" "$SK_TMP/list.out" "$expected"
sk_check_file "nothing on stderr" "$SK_TMP/list.err" ""
sk_check_eq "the pinentry was asked once" 1 "$(times_asked)"
for password in "${passwords[@]}" s3cret-old; do
    sk_check "no '$password' in the listing" sh -c "! grep -qF -- \"\$(printf '$password')\" '$SK_TMP/list.out'"
done
# The agent keeps the passphrase as for any gpg at a terminal: a second listing asks nobody.
list "$SK_TMP/accounts.gpg"
sk_check_file "listed again from the agent's cache" "$SK_TMP/list.out" "$expected"
sk_check_eq "the pinentry was not asked again" 1 "$(times_asked)"

# Failures: nothing on stdout, one line on stderr, a non-zero status.
#   name | typed at the pinentry | file
sk_gpg_forget
printf 'not a gpg file\n' >"$SK_TMP/plain.txt"
failure_cases=(
    "the wrong passphrase|wrong $passphrase|$SK_TMP/accounts.gpg"
    "a missing file|$passphrase|$SK_TMP/missing.gpg"
    "a file that is not encrypted|$passphrase|$SK_TMP/plain.txt"
)
for case in "${failure_cases[@]}"; do
    IFS='|' read -r name typing file <<<"$case"
    sk_gpg_forget
    printf '%s' "$typing" >"$typed"
    list "$file"
    sk_check "$name: a non-zero exit status" test "$(cat "$SK_TMP/list.status")" -ne 0
    sk_check_file "$name: nothing on stdout" "$SK_TMP/list.out" ""
    sk_check_eq "$name: one line on stderr" 1 "$(wc -l <"$SK_TMP/list.err" | tr -d ' ')"
    sk_check_contains "$name: the line names the file" "$(cat "$SK_TMP/list.err")" "$file"
done

# --list with no file after it is a mistake in the command line, not a listing of nothing.
env -u DISPLAY "$SEALKEEP_BIN" --list >"$SK_TMP/list.out" 2>"$SK_TMP/list.err" </dev/null
sk_check_eq "--list alone: exit status 2" 2 "$?"
sk_check_file "--list alone: nothing on stdout" "$SK_TMP/list.out" ""
sk_check_file "--list alone: the complaint on stderr" "$SK_TMP/list.err" "$SEALKEEP_BIN: option '--list' requires a file"$'\n'

# As git's textconv: the README's set-up, two commits of the file.
sk_gpg_forget
printf '%s' "$passphrase" >"$typed"
repo=$SK_TMP/repo
git init -q "$repo"
git -C "$repo" config user.name Tester
git -C "$repo" config user.email tester@example.invalid
echo 'accounts.gpg diff=sealkeep' >"$repo/.gitattributes"
git -C "$repo" config diff.sealkeep.textconv "sealkeep --list"
{
    sk_record Acme web h1 ssh 22 root first-root-pw
    sk_record Acme web h1 ssh 22 backup first-backup-pw
} | sk_encrypt_symmetric "$repo/accounts.gpg" "$passphrase"
git -C "$repo" add .gitattributes accounts.gpg
git -C "$repo" commit -qm 'two accounts'
# The user of the second account changes, and every password.
{
    sk_record Acme web h1 ssh 22 root second-root-pw
    sk_record Acme web h1 ssh 22 operator second-operator-pw
} | sk_encrypt_symmetric "$repo/accounts.gpg" "$passphrase"
git -C "$repo" commit -qam 'backup becomes operator'

asked_before_git=$(times_asked)
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS PATH="$bin:$PATH" \
    git -C "$repo" --no-pager log -p >"$SK_TMP/log.out" 2>"$SK_TMP/log.err" </dev/null
sk_check_eq "git log -p ends with status 0" 0 "$?"
log=$(cat "$SK_TMP/log.out")
sk_check_contains "the log shows the account that went" "$log" \
    "-customer=Acme;group=web;server=h1;service=ssh;serviceplus=22;user=backup;password=********"
sk_check_contains "the log shows the account that came" "$log" \
    "+customer=Acme;group=web;server=h1;service=ssh;serviceplus=22;user=operator;password=********"
sk_check_contains "the first commit adds the unchanged account" "$log" \
    "+customer=Acme;group=web;server=h1;service=ssh;serviceplus=22;user=root;password=********"
sk_check_not_contains "the log says nothing of binary files" "$log" "Binary files"
for password in first-root-pw first-backup-pw second-root-pw second-operator-pw; do
    sk_check_not_contains "no '$password' in the log" "$log" "$password"
done
sk_check_file "nothing on git's stderr" "$SK_TMP/log.err" ""
# git lists the first version twice (after the second, then for the first commit): the agent answers
# the second time. A symmetric file gets a new salt with each encryption, so each version is asked for.
sk_check_eq "the pinentry was asked once for each version of the file" 2 "$(($(times_asked) - asked_before_git))"
# Without caching, git keeps nothing of the listings: no notes of textconv output in the repository.
sk_check_eq "no textconv cache in the repository" "" "$(git -C "$repo" for-each-ref refs/notes/)"

sk_finish
