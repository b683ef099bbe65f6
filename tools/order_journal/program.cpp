/*
 * Runs one order-journal command from arguments to exit status. runProgram parses the arguments,
 * answers help, version and usage errors without opening a journal, then settles the journal path
 * and opens the reader. runCommand turns the command's filter into a Selection, reads the orders
 * and hands them to the text or CSV formatter. Exceptions from reading or writing end in
 * runProgram, which turns them into a message on `err` and the Failure status.
 */
#include "tools/order_journal/program.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tools/common/command_line.h"
#include "tools/order_journal/journal_reader.h"
#include "tools/order_journal/options.h"
#include "tools/order_journal/order_text.h"
#include "tools/order_journal/orders_csv.h"
#include "tools/order_journal/usage.h"

namespace order_journal {
namespace {

// Inherits the call operator of each lambda, so std::visit picks the handler by the type of the
// command held.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Turns a day into the time range it covers locally. "today" is worked out from nowMs rather than
// from the clock, so the caller decides which day it is. With neither set, `received` stays empty
// and does not restrict the orders.
Selection selectionFor(const Filter& filter, int64_t nowMs) {
    Selection selection;
    if (filter.today)
        selection.received = tools::localDay(tools::localDate(nowMs));
    else if (filter.day)
        selection.received = tools::localDay(*filter.day);
    selection.terminals = filter.terminals;
    selection.table = filter.table;
    return selection;
}

// Written only once the journal was read, so a failed read leaves an
// earlier file as it was.
void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the CRLF line ends of the CSV as they are.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file << text;
    // Closing flushes the buffer, so a full disk may show only here; the stream is therefore
    // tested after the close, not just after the write.
    if (file)
        file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

// Runs a command that reads the journal; what it prints goes to `out`.
void runCommand(const Command& command, JournalReader& reader, int64_t nowMs, std::ostream& out) {
    // The last, generic handler takes HelpCommand and VersionCommand, which runProgram has
    // answered before it gets here. It would also silently take a command type newly added to the
    // variant.
    std::visit(Overloaded{
                   [&](const ListCommand& c) {
                       out << listText(reader.orders(selectionFor(c.filter, nowMs)));
                   },
                   [&](const CsvCommand& c) {
                       const std::string csv =
                           ordersCsv(reader.orders(selectionFor(c.filter, nowMs)));
                       if (c.output)
                           writeFile(*c.output, csv);
                       else
                           out << csv;
                   },
                   [&](const WaitingCommand&) {
                       Selection waiting;
                       waiting.waitingOnly = true;
                       out << waitingText(reader.orders(waiting));
                   },
                   [](const auto&) {},
               },
               command);
}

} // namespace

int runProgram(const std::vector<std::string_view>& args,
               const mesnet::journal::Environment& environment, int64_t nowMs, std::ostream& out,
               std::ostream& err) {
    const ParsedCommand parsed = parseCommandLine(args);
    if (!parsed.command) {
        err << command_line::usageErrorText(kProgram, parsed.error);
        return exitCode(Exit::Usage);
    }
    if (std::holds_alternative<HelpCommand>(*parsed.command)) {
        out << usageText();
        return exitCode(Exit::Ok);
    }
    if (const auto* version = std::get_if<VersionCommand>(&*parsed.command)) {
        out << version->text << "\n";
        return exitCode(Exit::Ok);
    }

    // --journal wins over the path derived from the environment; an empty result means that
    // neither names a file.
    const std::string path = parsed.journal.value_or(mesnet::journal::journalPath(environment));
    if (path.empty()) {
        err << command_line::usageErrorText(
            kProgram, "no journal: give --journal FILE or set MESNET_JOURNAL (XDG_STATE_HOME "
                      "and HOME give no default)");
        return exitCode(Exit::Usage);
    }
    // Opening the journal is inside the try as well, so a std::exception from the reader's
    // constructor also gives status 3.
    try {
        JournalReader reader(path);
        runCommand(*parsed.command, reader, nowMs, out);
    } catch (const std::exception& e) {
        err << kProgram << ": " << e.what() << "\n";
        return exitCode(Exit::Failure);
    }
    // Output may still sit in the stream's buffer; flushing now lets a failed write change the
    // exit status.
    if (!out.flush()) {
        err << kProgram << ": cannot write standard output\n";
        return exitCode(Exit::Failure);
    }
    return exitCode(Exit::Ok);
}

} // namespace order_journal
