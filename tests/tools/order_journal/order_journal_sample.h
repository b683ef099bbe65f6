// A journal with known contents for the tests of order-journal, written
// through the base station's own Journal at fixed times (2024-05-01 and -02,
// UTC):
//
//   id terminal table received (UTC)           taken         items
//   1  3        12    05-01 11:59:59.250       05-01 12:00:01  15x2 1x1
//   2  4        5     05-01 23:59:59.999       waiting         250x4
//   3  3        12    05-02 00:00:00.000       waiting         none
//   4  7        12    05-02 18:30:00.000       05-02 18:31:00  -1x2147483647
//
// PLU 15 is named "Café", 250 "Água, com gás" and -1 'Vinho "casa"|1'
// (code page 1252) before the first order; PLU 1 has no name.
//
// Order 2 has every part of its record set and the highest session and
// sequence; orders 2 and 3 fall either side of midnight.
#pragma once

#include <memory>
#include <string>

#include "link/journal/journal.h"

namespace order_journal_test {

// Opens (creating) a journal that keeps its history, whatever the day.
std::unique_ptr<mesnet::journal::Journal> openJournal(const std::string& path);

// Writes the orders above into an empty journal.
void fillSample(mesnet::journal::Journal& journal);

// Creates the journal at `path` with the orders above and closes it, as a
// base station that has ended leaves it.
void writeSample(const std::string& path);

} // namespace order_journal_test
