// Descriptors kept off 0, 1 and 2. A process started with standard descriptors closed
// (`1>&-`, some daemons and supervisors) gets them back from its first pipe or file: a pipe's
// write end meant to become a child's standard output could already be 1, and dup2(1, 1)
// would leave it close-on-exec, losing the child's output; a read end on 1 would take the
// parent's own output.
#pragma once

namespace vek::cli {

// `fd` itself when it is 3 or above; else a close-on-exec duplicate of it at 3 or above, with
// `fd` closed. -1 (errno set, `fd` closed) when no duplicate can be made.
int KeepOffStandardDescriptors(int fd);

}  // namespace vek::cli
