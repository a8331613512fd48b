#!/usr/bin/env bash
# The bash completion of qvtboot and qvtimage, sourced in a plain bash and
# asked as readline asks it (COMP_WORDS, COMP_CWORD), in a directory of its own.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch BOOT.QVT floppy.img
mkdir out
source "$source_dir/packaging/bash-completion/qvtboot" || { echo "cannot source the completion"; exit 1; }
failures=0

# complete WORDS... : what the function gives for the last word.
complete_words() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
    local what=$1 expected=$2 got=$3
    if [[ $got != "$expected" ]]; then
        echo "FAIL: $what: expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}

unset QVTBOOT_DRIVE_A QVTBOOT_DRIVE_B QVTBOOT_DRIVE_Q QVTBOOT_DRIVE_R
export QVTBOOT_DRIVE_Q=$work/floppy.img QVTBOOT_DRIVE_R=
fd=""
[[ -e /dev/fd0 ]] && fd+="A: "
[[ -e /dev/fd1 ]] && fd+="B: "

expect "qvtboot options" "--help --version -h " "$(complete_words _qvtboot qvtboot -)"
expect "qvtboot long options" "--help --version " "$(complete_words _qvtboot qvtboot --)"
expect "a slash option, in the case typed" "/x " "$(complete_words _qvtboot qvtboot A: /x)"
expect "a slash option in upper case" "/X " "$(complete_words _qvtboot qvtboot A: /X)"
# Every reply keeps the word typed, or readline would cut it to what they share.
for reply in $(complete_words _qvtboot qvtboot A: /r); do
    [[ $reply == /r* ]] || { echo "FAIL: /r gives $reply, which drops the r"; failures=$((failures + 1)); }
done
slash=$(complete_words _qvtboot qvtboot A: /)
[[ $slash == *"/B /R /S /X "* && $slash == *"/tmp "* ]] ||
    { echo "FAIL: '/' gives the options and the root's names: $slash"; failures=$((failures + 1)); }
expect "a mapped letter, an empty one left out, then the files" "${fd}BOOT.QVT Q: floppy.img out " \
    "$(complete_words _qvtboot qvtboot "")"
expect "after the drive only files" "BOOT.QVT floppy.img out " "$(complete_words _qvtboot qvtboot Q: "")"
expect "a letter typed in lower case" "Q: " "$(complete_words _qvtboot qvtboot q)"
expect "a path" "$work/out " "$(complete_words _qvtboot qvtboot Q: "$work/ou")"

# Names are the files' own, never a pattern the shell expands again.
mkdir globs
touch 'globs/*' 'globs/a b' globs/x
expect "a file named * is itself" "globs/* " "$(complete_words _qvtboot qvtboot Q: 'globs/*')"
expect "a name with a space is one reply" "globs/a b " "$(complete_words _qvtboot qvtboot Q: 'globs/a')"
mkdir 'globs/*d' globs/od
expect "a directory named *d is itself" "globs/*d " "$(complete_words _qvtimage qvtimage extract BOOT.QVT 'globs/*')"
rm -rf globs

expect "qvtimage commands" "--help --version -h create extract list restore verify " "$(complete_words _qvtimage qvtimage "")"
expect "qvtimage options" "--help --version -h " "$(complete_words _qvtimage qvtimage -)"
expect "list --json" "--json " "$(complete_words _qvtimage qvtimage list --)"
expect "verify --against" "--against " "$(complete_words _qvtimage qvtimage verify BOOT.QVT --a)"
expect "an image" "BOOT.QVT " "$(complete_words _qvtimage qvtimage list B)"
expect "extract into a directory" "out " "$(complete_words _qvtimage qvtimage extract BOOT.QVT "")"
expect "create from a directory" "out " "$(complete_words _qvtimage qvtimage create "")"
expect "create an image" "BOOT.QVT floppy.img out " "$(complete_words _qvtimage qvtimage create out "")"

[[ $(complete -p qvtboot) == *_qvtboot* && $(complete -p qvtimage) == *_qvtimage* ]] ||
    { echo "FAIL: the functions are not bound to their commands"; failures=$((failures + 1)); }
[[ $failures -eq 0 ]] && echo "completion: all cases hold"
exit $((failures > 0))
