# fish completion for vek720-update. The ports come from `vek720-update --list-ports --json`,
# read with fish's own string functions: no JSON tool needs to be installed.

# The names --port takes for each port present, one per line: the "names" array of each line,
# JSON's string escapes undone. A name with an escape of another kind (a control character, a
# direction mark) is left out: no one can type it, and it must not reach the terminal.
function __vek720_update_port_names
    set -l program (commandline -opc)[1]
    test -n "$program"; or set program vek720-update
    set -l run $program
    # An adapter that hangs the system's port list must not hang the shell.
    command -q timeout; and set run timeout 5 $program
    for line in ($run --list-ports --json 2>/dev/null)
        set -l rest (string replace -r '^.*?"names"\s*:\s*\[' '' -- $line); or continue
        while set -l found (string match -r '^\s*"((?:[^"\\\\]|\\\\.)*)"\s*(,?)(.*)$' -- $rest)
            set -l name $found[2]
            set rest $found[4]
            # Whatever is left of a backslash once \", \\ and \/ are taken out is another escape.
            string replace -ra '\\\\["\\\\/]' '' -- $name | string match -qr '\\\\'
            or string replace -ra '\\\\(.)' '$1' -- $name
            test -n "$found[3]"; or break
        end
    end
end

function __vek720_update_serials
    string replace -rf '^serial:' '' -- (__vek720_update_port_names)
end

complete -c vek720-update -f
complete -c vek720-update -s h -l help -d 'Show the help and exit'
complete -c vek720-update -l version -d 'Show the version and exit'
complete -c vek720-update -l port -x -k -a '(__vek720_update_port_names)' -d 'Serial port of the logger'
complete -c vek720-update -l list-ports -d 'List the serial ports a logger can be on'
complete -c vek720-update -l info -d 'Show the firmware overview'
complete -c vek720-update -s y -l yes -d 'Answer the question about saved measurements with yes'
complete -c vek720-update -l json -d 'Print JSON objects instead of report lines'
complete -c vek720-update -s q -l quiet -d 'Print only the final line and errors'
complete -c vek720-update -l max-repeats -x -d 'Repeats after an error (0: no limit)'
complete -c vek720-update -l record -r -F -d 'Update record file to use'
complete -c vek720-update -l no-record -d 'Keep no update record of this run'
complete -c vek720-update -l require-record -d 'Stop when the update record cannot be written'
complete -c vek720-update -l history -d 'Print the update record'
complete -c vek720-update -l since -x -d 'With --history: entries since this UTC time'
complete -c vek720-update -l serial -x -k -a '(__vek720_update_serials)' -d 'With --history: entries of this adapter'
complete -c vek720-update -l summary -d 'With --history: the entries counted per slot'
complete -c vek720-update -l csv -d 'With --history: the entries as CSV'
complete -c vek720-update -l station -d 'Run as a production station'
complete -c vek720-update -l slot -x -k -a '(__vek720_update_port_names)' -d 'A slot of the station'
complete -c vek720-update -l any-port -d 'Take every serial port as a slot'
complete -c vek720-update -l expect -x -d 'End the station once N units passed'
complete -c vek720-update -l suspect-after -x -d 'Mark a slot suspect after K failed units'
complete -c vek720-update -l skip-current -d 'Count a logger already up to date as passed'
complete -c vek720-update -l file -r -F -d 'Update from this firmware file (internal mode)'
complete -c vek720-update -l read-info-only -d 'Identify the logger, do not program it (internal mode)'
complete -c vek720-update -l no-check-class -d "Do not compare the image's class (internal mode)"
complete -c vek720-update -l no-check-firmware -d 'Switch whatever class the logger reports (internal mode)'
complete -c vek720-update -l no-check-platform -d "Do not compare the image's platform (internal mode)"
