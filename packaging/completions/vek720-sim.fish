# fish completion for vek720-sim: its options, and the values of those that take a fixed set.

function __vek720_sim_kinds
    printf '%s\n' drop corrupt mismatch silent unplug truncate garbage duplicate delay lost-echo
end

# KIND@WHAT:N, a part at a time.
function __vek720_sim_faults
    set -l kind (string match -r '^[^@]*(?=@)' -- (commandline -ct))
    if test -n "$kind"
        printf "$kind@%s:\n" frame request record
    else
        printf '%s@\n' (__vek720_sim_kinds)
    end
end

complete -c vek720-sim -f
complete -c vek720-sim -s h -l help -d 'Show the help and exit'
complete -c vek720-sim -l version -d 'Show the version and exit'
complete -c vek720-sim -l link -r -F -d 'Symlink to the pseudo-terminal'
complete -c vek720-sim -l device -r -F -d 'Serve on this serial device'
complete -c vek720-sim -l mode -x -k -a 'app bootloader' -d 'Starting state'
complete -c vek720-sim -l bootloader -x -k -a 'BL BL2 BL3' -d 'Bootloader kind'
complete -c vek720-sim -l bl-version -x -d 'Bootloader version MAJOR.MINOR'
complete -c vek720-sim -l app-class -x -d 'Class the application reports'
complete -c vek720-sim -l app-version -x -d 'Application version MAJOR.MINOR'
complete -c vek720-sim -l platform -x -d 'Platform code the bootloader reports'
complete -c vek720-sim -l print -x -d 'Print code the bootloader reports'
complete -c vek720-sim -l info -x -d 'Info word the bootloader reports'
complete -c vek720-sim -l update-class -x -d 'Class stored at the start of flash region 0'
complete -c vek720-sim -l guard -x -d 'Guard bytes B1,B2,B3'
complete -c vek720-sim -l baud -x -d 'Pace like a line of N baud (0: at once)'
complete -c vek720-sim -l flash-dump -r -F -d 'Write the flash to this file'
complete -c vek720-sim -l trace -r -F -d 'Write a trace to this file'
complete -c vek720-sim -l fault -x -k -a '(__vek720_sim_faults)' -d 'Fault KIND@WHAT:N'
complete -c vek720-sim -l fault-rate -x -k -a "(printf '%s=\n' (__vek720_sim_kinds))" -d 'Fault KIND=P on each answer'
complete -c vek720-sim -l power-cut -x -k -a 'before-record: record-byte: mid-echo: after-echo: before-wake after-identify
    after-enter-bootloader after-info after-flash-read after-program-start after-vector after-exit' -d 'Cut the power at WHERE'
complete -c vek720-sim -l boot-ms -x -d 'Boot time after a power cut, ms'
complete -c vek720-sim -l seed -x -d 'Seed of the random faults'
complete -c vek720-sim -l silent-ms -x -d 'How long a silent fault lasts, ms'
complete -c vek720-sim -l replug-ms -x -d 'How long an unplugged device stays away, ms'
