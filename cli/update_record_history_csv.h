// --history --csv: the chosen entries of the update record as a CSV file, for the spreadsheets
// and quality systems that take a line's results.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/update_record_reading.h"

namespace vek::cli {

// One field as RFC 4180 writes it: in double quotes, its quotes doubled, when it holds a comma,
// a quote or a line end. A text field that begins with "=", "+", "-", "@", a tab or a carriage
// return is led by a single quote, so that a spreadsheet shows it rather than runs it as a
// formula (an adapter's serial number "=1+2" becomes "'=1+2"); a number is written as it is,
// since nothing a spreadsheet runs can be written as a JSON number.
std::string CsvField(std::string_view text, bool number = false);

// A header row, then one row per entry (oldest first, as given), each ended by CR LF; the
// columns are README's "Update record" fields by their names in the record, a nested one by its
// path ("adapter.serial_number"). A field the entry does not hold, or holds as an object, an
// array or null, is empty. The record's text is written in UTF-8 as it is, but for control
// characters other than the line feed, which are shown as the table shows them (visible_text.h):
// a row must not act on the terminal it may be printed on.
void PrintHistoryCsv(const std::vector<RecordObject>& entries, std::FILE* out);

}  // namespace vek::cli
