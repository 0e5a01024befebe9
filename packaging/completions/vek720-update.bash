# bash completion for vek720-update. The ports come from `vek720-update --list-ports --json`,
# read with bash alone: the completion must work where no JSON tool is installed.

# The names --port takes for each port present, one per element of the array `names`: the
# "names" array of each line, JSON's string escapes undone. A name that holds an escape of
# another kind (a control character, a direction mark) is left out: no one can type it, and it
# must not reach the terminal.
_vek720_port_names() {
  names=()
  local program=$1 line rest name chunk skip
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  [[ $program == */* ]] || program=$(type -P -- "$program") || return
  [[ -x $program ]] || return
  local run=("$program")
  # An adapter that hangs the system's port list must not hang the shell.
  type -P timeout >/dev/null && run=(timeout 5 "$program")
  while IFS= read -r line; do
    [[ $line =~ \"names\"[[:space:]]*:[[:space:]]*\[(.*) ]] || continue
    rest=${BASH_REMATCH[1]}
    while :; do
      rest=${rest#"${rest%%[![:space:]]*}"}
      [[ $rest == \"* ]] || break
      rest=${rest:1} name="" skip=""
      while :; do
        chunk=${rest%%[\"\\]*}
        name+=$chunk rest=${rest:${#chunk}}
        case $rest in
          \"*) rest=${rest:1}; break ;;
          \\[\"\\/]*) name+=${rest:1:1} rest=${rest:2} ;;
          \\?*) skip=1 rest=${rest:2} ;;
          *) skip=1; break ;;  # cut off
        esac
      done
      [[ $skip || -z $name ]] || names+=("$name")
      rest=${rest#"${rest%%[![:space:]]*}"}
      [[ $rest == ,* ]] || break
      rest=${rest:1}
    done
  done < <("${run[@]}" --list-ports --json 2>/dev/null)
}

# The word as typed, its quotes and backslashes taken away (without eval: it is what the
# user typed, not a command).
_vek720_dequote() {
  local word=$1 c quote=""
  REPLY=""
  while [[ $word ]]; do
    c=${word:0:1} word=${word:1}
    if [[ $quote == "'" ]]; then
      [[ $c == "'" ]] && quote="" || REPLY+=$c
    elif [[ $c == \\ ]]; then
      REPLY+=${word:0:1} word=${word:1}
    elif [[ $c == [\"\'] && -z $quote ]]; then
      quote=$c
    elif [[ $c == \" ]]; then
      quote=""
    else
      REPLY+=$c
    fi
  done
}

# COMPREPLY: the words of the array `candidates` that begin with the word being completed,
# quoted for the shell; the part before its last colon is left out, as readline replaces only
# what follows it.
_vek720_reply() {
  local word quoted
  _vek720_dequote "$cur"
  COMPREPLY=()
  for word in "${candidates[@]}"; do
    [[ $word == "$REPLY"* ]] || continue
    printf -v quoted %q "$word"
    COMPREPLY+=("$quoted")
  done
  __ltrim_colon_completions "$cur"
}

# The last option before the word being completed: the option whose value it is when that
# takes several values (--port A B), which it takes until the next option.
_vek720_value_of() {
  local i
  option=""
  for ((i = cword - 1; i > 0; i--)); do
    if [[ ${words[i]} == -* ]]; then
      option=${words[i]}
      return
    fi
  done
}

_vek720_update() {
  local cur prev words cword split
  _init_completion -s -n : || return
  local options=(--help --version --port --list-ports --info --yes --json --quiet --max-repeats
    --record --no-record --require-record --history --since --serial --summary --csv
    --station --slot --any-port --expect --suspect-after --skip-current
    --file --read-info-only --no-check-class --no-check-firmware --no-check-platform)
  local takesValue=" --port --file --max-repeats --record --since --serial --slot --expect --suspect-after "
  local option candidates=() names
  if [[ $split == true ]]; then  # --port=NAME
    option=$prev
  elif [[ $cur != -* ]]; then
    _vek720_value_of
    # A flag takes no value, and only --port and --slot take several: the word is the next option.
    [[ $takesValue == *" $option "* ]] || option=""
    [[ $option == "$prev" || $option == --port || $option == --slot ]] || option=""
  fi
  case $option in
    --port | --slot)
      _vek720_port_names "${words[0]}"
      candidates=("${names[@]}")
      ;;
    --serial)
      _vek720_port_names "${words[0]}"
      local name
      for name in "${names[@]}"; do [[ $name == serial:* ]] && candidates+=("${name#serial:}"); done
      ;;
    --file | --record)
      _filedir
      return
      ;;
    --max-repeats | --since | --expect | --suspect-after)
      return  # a number or a time: nothing to offer
      ;;
    *)
      candidates=("${options[@]}")
      [[ $cur == -* ]] && candidates+=(-y -q -h)
      ;;
  esac
  _vek720_reply
}

complete -F _vek720_update vek720-update
