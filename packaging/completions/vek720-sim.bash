# bash completion for vek720-sim: its options, and the values of those that take a fixed set.

_vek720_sim() {
  local cur prev words cword split
  _init_completion -s -n : || return
  local options="--help --version --link --device --mode --bootloader --bl-version --app-class
    --app-version --platform --print --info --update-class --guard --baud --flash-dump --trace
    --fault --fault-rate --power-cut --boot-ms --seed --silent-ms --replug-ms"
  local kinds="drop corrupt mismatch silent unplug truncate garbage duplicate delay lost-echo"
  local candidates="" kind
  case $prev in
    --mode) candidates="app bootloader" ;;
    --bootloader) candidates="BL BL2 BL3" ;;
    --link | --device | --flash-dump | --trace)
      _filedir
      return
      ;;
    --fault)
      # KIND@WHAT:N, a part at a time.
      if [[ $cur == *@* ]]; then
        candidates="${cur%%@*}@frame: ${cur%%@*}@request: ${cur%%@*}@record:"
      else
        for kind in $kinds; do candidates+=" $kind@"; done
      fi
      compopt -o nospace
      ;;
    --fault-rate)
      for kind in $kinds; do candidates+=" $kind="; done
      compopt -o nospace
      ;;
    --power-cut)
      candidates="before-record: record-byte: mid-echo: after-echo: before-wake after-identify
        after-enter-bootloader after-info after-flash-read after-program-start after-vector after-exit"
      ;;
    --bl-version | --app-class | --app-version | --platform | --print | --info | --update-class | --guard | \
      --baud | --boot-ms | --seed | --silent-ms | --replug-ms)
      return  # a number, a version, guard bytes
      ;;
    *)
      candidates=$options
      [[ $cur == -* ]] && candidates+=" -h"
      ;;
  esac
  COMPREPLY=($(compgen -W "$candidates" -- "$cur"))
  # A point of a power cut that takes its number: the number follows without a space.
  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace
  __ltrim_colon_completions "$cur"
}

complete -F _vek720_sim vek720-sim
