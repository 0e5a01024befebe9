#!/usr/bin/env bash
# The shell completions as a user meets them: bash completes vek720-update's and vek720-sim's
# options, the values of those that take a fixed set, and --port with the ports present (from
# `vek720-update --list-ports --json`, here a fake's fixed list) by every name --port takes,
# as its function answers and as readline then writes the line (in tmux); every option the real
# programs' --help lists is offered, so that the two cannot drift apart;
# zsh and fish complete options and ports too.
#   completion_test.sh COMPLETIONS_DIR UPDATE SIM
set -uo pipefail
dir=$1 update=$2 sim=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The ports a user would have: a USB serial adapter, a dual one whose serial number holds a
# space and quotes and whose product string looks like JSON, a CDC ACM port without a serial
# number, and a name with a control character that no one can type.
mkdir "$work/bin"
cat >"$work/bin/vek720-update" <<'FAKE'
#!/bin/sh
[ "$1 $2" = "--list-ports --json" ] || exit 2
cat <<'PORTS'
{"schema":1,"type":"port","time":"2027-01-02T19:00:00.123Z","port":"/dev/ttyUSB0","adapter":{"vendor_id":"0403","serial_number":"FT123"},"names":["/dev/ttyUSB0","serial:FT123","location:pci-0000:00:14.0-usb-0:1:1.0"]}
{"schema":1,"type":"port","time":"2027-01-02T19:00:00.124Z","port":"/dev/ttyUSB1","adapter":{"product":"x\",\"names\":[\"/dev/evil\"]","serial_number":"FT 7\"q'x"},"names": [ "/dev/ttyUSB1" , "serial:FT 7\"q'x", "location:pci-0000:00:14.0-usb-0:1.2:1.0-port0" ]}
{"schema":1,"type":"port","time":"2027-01-02T19:00:00.125Z","port":"/dev/ttyACM0","names":["/dev/ttyACM0","location:pci-0000:00:14.0-usb-0:3:1.0","serial:\u001b[2J","serial:back\\slash"]}
PORTS
FAKE
chmod +x "$work/bin/vek720-update"

# Runs the bash completion of LINE (the cursor at its end) as bash would, in a shell of its own
# with bash-completion loaded, the fake first on PATH; prints COMPREPLY, one word per line.
# COMP_WORDS is split as bash splits it: at blanks, and ':' and '=' words of their own.
complete_bash() {
  PATH="$work/bin:$PATH" bash --norc --noprofile -c '
    . /usr/share/bash-completion/bash_completion || exit 3
    . "$1" || exit 3
    compopt() { :; }  # only a completion that readline started can set its options
    COMP_LINE=$2 COMP_POINT=${#2}
    COMP_WORDS=()
    read -r -a tokens <<<"$2"
    for token in "${tokens[@]}"; do
      while [[ $token =~ ^([^:=]*)([:=])(.*)$ ]]; do
        [[ ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
        COMP_WORDS+=("${BASH_REMATCH[2]}") token=${BASH_REMATCH[3]}
      done
      [[ $token ]] && COMP_WORDS+=("$token")
    done
    [[ $2 == *" " || $2 == *[:=] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    read -r _ _ function _ < <(complete -p "${COMP_WORDS[0]}")
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$1" "$2"
}

[ -r /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed (tools/install-deps.sh)"

# line|file|the replies expected, in order (printf %q quoting; after a colon only what follows it)
cases=(
  "vek720-update --po|vek720-update.bash|--port"
  "vek720-update --his|vek720-update.bash|--history"
  "vek720-update --port |vek720-update.bash|/dev/ttyUSB0 serial:FT123 location:pci-0000:00:14.0-usb-0:1:1.0 /dev/ttyUSB1 serial:FT\\ 7\\\"q\\'x location:pci-0000:00:14.0-usb-0:1.2:1.0-port0 /dev/ttyACM0 location:pci-0000:00:14.0-usb-0:3:1.0 serial:back\\\\slash"
  "vek720-update --port serial:|vek720-update.bash|FT123 FT\\ 7\\\"q\\'x back\\\\slash"
  "vek720-update --port location:pci-0000:00:14.0-usb-0:1.|vek720-update.bash|1.2:1.0-port0"
  "vek720-update --yes --port /dev/ttyUSB0 /dev/ttyA|vek720-update.bash|/dev/ttyACM0"
  "vek720-update --port=/dev/ttyUSB|vek720-update.bash|/dev/ttyUSB0 /dev/ttyUSB1"
  "vek720-update --station --slot loc|vek720-update.bash|location:pci-0000:00:14.0-usb-0:1:1.0 location:pci-0000:00:14.0-usb-0:1.2:1.0-port0 location:pci-0000:00:14.0-usb-0:3:1.0"
  "vek720-update --history --serial |vek720-update.bash|FT123 FT\\ 7\\\"q\\'x back\\\\slash"
  "vek720-update --yes --no|vek720-update.bash|--no-record --no-check-class --no-check-firmware --no-check-platform"
  "vek720-update --max-repeats |vek720-update.bash|"
  "vek720-update --serial FT123 --his|vek720-update.bash|--history"
  "vek720-update --history --serial FT123 F|vek720-update.bash|"
  "vek720-sim --mode |vek720-sim.bash|app bootloader"
  "vek720-sim --bootloader BL|vek720-sim.bash|BL BL2 BL3"
  "vek720-sim --fault lost|vek720-sim.bash|lost-echo@"
  "vek720-sim --fault drop@|vek720-sim.bash|drop@frame: drop@request: drop@record:"
  "vek720-sim --power-cut after-e|vek720-sim.bash|after-echo: after-enter-bootloader after-exit"
  "vek720-sim --mode app --tr|vek720-sim.bash|--trace"
)
for c in "${cases[@]}"; do
  IFS='|' read -r line file expected <<<"$c"
  got=$(complete_bash "$dir/$file" "$line" | tr '\n' ' ')
  [ "${got% }" = "$expected" ] || fail "bash: \"$line\": got \"${got% }\", expected \"$expected\""
done

# The same through readline itself, in an interactive bash on a terminal (tmux): what it puts
# on the command line once the completion answered, after the colons and with the quotes.
tmux_socket=$work/tmux.socket
trap 'tmux -S "$tmux_socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
cat >"$work/bashrc" <<RC
PS1='$ '
. /usr/share/bash-completion/bash_completion
. '$dir/vek720-update.bash'
PATH='$work/bin':\$PATH
RC
pane() { tmux -S "$tmux_socket" capture-pane -p | sed -nE '/^\$( |$)/{s/ *$//;p}' | tail -n 1; }
# Waits (bounded, as only a hang takes 5 s) until the prompt's line is not `$1`; prints it.
pane_changed() {
  local shown i
  for ((i = 0; i < 100; i++)); do
    shown=$(pane)
    [ "$shown" != "$1" ] && break
    sleep 0.05
  done
  echo "$shown"
}
if tmux -S "$tmux_socket" -f /dev/null new-session -d -x 200 -y 10 "bash --rcfile '$work/bashrc' -i"; then
  pane_changed "" >/dev/null
  readline_cases=(
    "vek720-update --port serial:FT1|vek720-update --port serial:FT123"
    "vek720-update --port serial:FT\\ |vek720-update --port serial:FT\\ 7\\\"q\\'x"
    "vek720-update --port location:pci-0000:00:14.0-usb-0:1.|vek720-update --port location:pci-0000:00:14.0-usb-0:1.2:1.0-port0"
  )
  for c in "${readline_cases[@]}"; do
    IFS='|' read -r line expected <<<"$c"
    tmux -S "$tmux_socket" send-keys -l "$line"
    typed=$(pane_changed '$')
    tmux -S "$tmux_socket" send-keys Tab
    got=$(pane_changed "$typed")
    [ "$got" = "\$ $expected" ] || fail "readline: \"$line\": the line became \"$got\", expected \"\$ $expected\""
    tmux -S "$tmux_socket" send-keys C-u
    pane_changed "$got" >/dev/null
  done
else
  fail "tmux cannot start an interactive bash (tmux is in tools/install-deps.sh)"
fi

# Every option the real program's --help lists (any word that begins with -- at the start of a
# help line, and those after it in a list such as "-y, --yes"), is offered.
help_options() {
  "$1" --help | sed -nE 's/^[[:space:]]*((-[[:alnum:]-]+[,[:space:]]*)+).*/\1/p' | grep -oE -- '--[[:alnum:]-]+' |
    sort -u
}
# fish and zsh too: fish as it completes "NAME --", zsh by the option's spec in its file
# ('--port=[...]', {-h,--help}'[...]').
for pair in "vek720-update|$update" "vek720-sim|$sim"; do
  IFS='|' read -r name program <<<"$pair"
  listed=$(help_options "$program")
  [ "$(wc -l <<<"$listed")" -gt 5 ] || fail "$name --help: no options found in it: $("$program" --help)"
  offered=" $(complete_bash "$dir/$name.bash" "$name --" | tr '\n' ' ') "
  offered_fish=" $(fish --no-config -c "source '$dir/$name.fish'; complete -C '$name --'" | cut -f1 | tr '\n' ' ') "
  for option in $listed; do
    [[ $offered == *" $option "* ]] || fail "bash: $name: $option, in --help, is not completed"
    [[ $offered_fish == *" $option "* ]] || fail "fish: $name: $option, in --help, is not completed"
    grep -qE -- "$option(=?\[|\})" "$dir/_$name" || fail "zsh: $name: $option, in --help, is not completed"
  done
done

# zsh and fish: the files parse, and complete an option and the ports.
for file in _vek720-update _vek720-sim; do
  zsh -n "$dir/$file" || fail "zsh -n $file"
done
# zsh completes LINE in an interactive zsh on a pseudo-terminal (zsh/zpty), the completions'
# folder on its fpath; a key bound to a widget of its own writes the command line as the
# completion left it.
cat >"$work/complete.zsh" <<'ZSH'
dir=$1 out=$2 line=$3
zmodload zsh/zpty || exit 3
zpty z zsh -f -i
zpty -w z "fpath=(${(q)dir} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "dump() { print -r -- \"\$BUFFER\" >${(q)out}; }; zle -N dump; bindkey '^X' dump"
zpty -w -n z "$line"$'\t\x18'
for i in {1..100}; do [[ -s $out ]] && break; sleep 0.05; done
zpty -d z
cat -- $out
ZSH
complete_zsh() {
  rm -f "$work/zsh.out"
  PATH="$work/bin:$PATH" zsh -f "$work/complete.zsh" "$dir" "$work/zsh.out" "$1"
}
zsh_cases=(
  "vek720-update --po|vek720-update --port="
  "vek720-update --port=/dev/ttyA|vek720-update --port=/dev/ttyACM0 "
  "vek720-update --port serial:FT\\ |vek720-update --port serial:FT\\ 7\\\"q\\'x "
  "vek720-update --history --serial F|vek720-update --history --serial FT"
  "vek720-sim --mode boot|vek720-sim --mode bootloader "
)
for c in "${zsh_cases[@]}"; do
  IFS='|' read -r line expected <<<"$c"
  got=$(complete_zsh "$line")
  [ "$got" = "$expected" ] || fail "zsh: \"$line\": got \"$got\", expected \"$expected\""
done
for file in vek720-update.fish vek720-sim.fish; do
  fish --no-execute "$dir/$file" || fail "fish --no-execute $file"
done
# Only the candidates that begin with the word being completed: fish 4 (Debian 13) also offers
# the ones that merely contain its letters in order (--any-port for --po), which is fish's
# matching, not what our file offers.
complete_fish() {
  local word=${2##* } candidate
  PATH="$work/bin:$PATH" fish --no-config -c "source '$dir/$1'; complete -C '$2'" | cut -f1 |
    while IFS= read -r candidate; do
      if [[ $candidate == "$word"* ]]; then printf '%s ' "$candidate"; fi
    done
}
fish_cases=(
  "vek720-update.fish|vek720-update --po|--port"
  "vek720-update.fish|vek720-update --port |/dev/ttyUSB0 serial:FT123 location:pci-0000:00:14.0-usb-0:1:1.0 /dev/ttyUSB1 serial:FT 7\"q'x location:pci-0000:00:14.0-usb-0:1.2:1.0-port0 /dev/ttyACM0 location:pci-0000:00:14.0-usb-0:3:1.0 serial:back\\slash"
  "vek720-update.fish|vek720-update --serial |FT123 FT 7\"q'x back\\slash"
  "vek720-sim.fish|vek720-sim --fault drop@|drop@frame: drop@request: drop@record:"
  "vek720-sim.fish|vek720-sim --bootloader |BL BL2 BL3"
)
for c in "${fish_cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  got=$(complete_fish "$file" "$line")
  [ "${got% }" = "$expected" ] || fail "fish: \"$line\": got \"${got% }\", expected \"$expected\""
done

[ "$failures" -eq 0 ] && echo "completions: all cases passed"
exit $((failures > 0))
