# Leaves the summary of exit statuses that ends the options of `vek720-update --help` out of its
# manual page, which has the whole table in its EXIT STATUS section: a reader meets the
# statuses once. Stops the build when the summary is not where --help puts it, so that the page
# cannot quietly tell them twice again.
#   cmake -DPAGE=vek720-update.1 -P without_help_exit_status.cmake
file(READ "${PAGE}" page)
set(heading ".SS \"Exit status:\"\n")
string(FIND "${page}" "\n${heading}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${PAGE}: no subsection \"Exit status:\" (the summary at the end of --help's options)")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${page}" 0 ${start} before)
string(SUBSTRING "${page}" ${start} -1 rest)
# The heading and its entries (".TP", the status, its meaning and the meaning's further lines),
# up to the paragraph, subsection or section that follows.
string(REGEX MATCH "^\\.SS \"Exit status:\"\n(\\.TP\n[^\n]*\n([^.\n][^\n]*\n)*)+" summary "${rest}")
if(summary STREQUAL "")
  message(FATAL_ERROR "${PAGE}: the subsection \"Exit status:\" holds no entries")
endif()
string(LENGTH "${summary}" length)
string(SUBSTRING "${rest}" ${length} -1 after)
file(WRITE "${PAGE}" "${before}${after}")
