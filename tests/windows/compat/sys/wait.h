// The firmware tests' helper reads a command's status the POSIX way. The Windows C runtime has
// no <sys/wait.h>: its _pclose() gives the command's exit code itself, or -1 when it failed.
#pragma once

#define WIFEXITED(status) ((status) != -1)
#define WEXITSTATUS(status) (status)
