/*
 * Carries out the program's commands: a test ticket, the running printer, a reprint and a status
 * report. runCommand() is the way in: it handles the test first, then settles the paths and the
 * station, and turns the exceptions of the state, the journal and the stations history into a
 * message and an exit code. The running printer leaves the printing to an OrderFollower until it
 * is told to stop, while reprint and status read the journal through an OrderSource and share the
 * helpers that cut an order down to a station's part.
 */
#include "tools/order_printer/program.h"

#include <algorithm>
#include <span>

#include "link/journal/journal_path.h"
#include "tools/order_printer/order_follower.h"
#include "tools/order_printer/report_sinks.h"
#include "tools/order_printer/station_ticket.h"
#include "tools/stations/journal_newest.h"
#include "tools/stations/stations_file.h"
#include "tools/stations/stations_history.h"

namespace order_printer {
namespace {

using Clock = std::chrono::steady_clock;

// Filled in two steps: findPaths() sets the journal and the state, then runCommand() adds the
// station through findStation(). Code that dereferences `station` must know that it is set.
struct Paths {
    std::string journal;
    std::string state;
    std::optional<PrintStation> station; // none: every order whole
    std::string stationsFile;            // with a station: the file it was read from
};

// The station's table from the stations file; none (having said why) when
// the file cannot be used or does not name the station.
std::optional<PrintStation> findStation(const Settings& settings,
                                        const mesnet::paths::Environment& environment,
                                        std::string& path, std::ostream& err) {
    // `path` is also a result: runCommand() passes Paths::stationsFile here, and run() later gives
    // that same file to the stations history.
    path = settings.stationsFile ? *settings.stationsFile : stations::stationsFilePath(environment);
    if (path.empty()) {
        err << kProgram << ": nowhere to find the stations file: set HOME or give --stations\n";
        return std::nullopt;
    }
    stations::StationsResult read = stations::readStationsFile(path, false);
    if (const auto* error = std::get_if<stations::StationsError>(&read)) {
        err << kProgram << ": " << stations::errorText(path, *error) << "\n";
        return std::nullopt;
    }
    // The error case has returned above, so the table can be moved out of the result.
    // `settings.station` must be set; runCommand() calls this only then.
    PrintStation station{*settings.station, std::get<stations::StationTable>(std::move(read))};
    if (!station.table.has(station.name)) {
        err << kProgram << ": " << path << " names no station '" << station.name << "'\n";
        return std::nullopt;
    }
    return station;
}

// The journal's identity as the stations history keys it.
std::vector<uint8_t> journalKey(OrderSource& source) {
    // A journal without an identity gives an empty key. A SourceError from here passes to the
    // caller.
    const std::optional<mesnet::journal::JournalId> identity = source.identity();
    return identity ? std::vector<uint8_t>(identity->begin(), identity->end())
                    : std::vector<uint8_t>();
}

// The part of `order` made at the station: by the table the stations
// history recorded for it, else by the file as it was read at start.
std::optional<StationOrder> partAt(const PrintableOrder& order, std::span<const uint8_t> journal,
                                   stations::RecordedStations& recorded, const Paths& paths) {
    const PrintStation& station = *paths.station;
    // A null table means that nothing is recorded for this order, and the one loaded at start
    // decides. Callers must have made sure that `paths.station` is set.
    const stations::StationTable* table = recorded.tableFor(journal, order.id);
    return stationPart(order, station.name, table ? *table : station.table);
}

// What a ticket of `order` prints at the station; none when nothing of it
// is made there.
std::optional<std::vector<uint8_t>> ticketFor(const PrintableOrder& order,
                                              std::span<const uint8_t> journal,
                                              stations::RecordedStations& recorded, TicketMark mark,
                                              const Settings& settings, const Paths& paths) {
    // Without a station every order has a ticket, so an empty result implies that a station is
    // set. reprint() relies on this when it names the station of a skipped order.
    if (!paths.station)
        return orderTicket(order, mark, settings.layout);
    const std::optional<StationOrder> part = partAt(order, journal, recorded, paths);
    if (!part)
        return std::nullopt;
    const TicketStation heading{part->station, part->others};
    return orderTicket(part->order, mark, settings.layout, &heading);
}

std::optional<Paths> findPaths(const Settings& settings,
                               const mesnet::paths::Environment& environment, std::ostream& err) {
    Paths paths;
    paths.journal =
        settings.journal ? *settings.journal : mesnet::journal::journalPath(environment);
    // The station is part of the default name, so printers of different stations keep separate
    // progress: "bar" gets order-printer-bar.sqlite3. A state path given in the settings is used
    // as it stands, whatever the station.
    paths.state = settings.state ? *settings.state
                                 : defaultStatePath(environment, settings.station.value_or(""));
    if (paths.journal.empty() || paths.state.empty()) {
        err << kProgram << ": nowhere to find the journal or the state file: set HOME or give "
            << "--journal and --state\n";
        return std::nullopt;
    }
    return paths;
}

ConnectionOptions connectionOptions(const Settings& settings) {
    ConnectionOptions options;
    // The timeout keeps its default of 3000 ms.
    options.realTimeStatus = settings.realTimeStatus;
    return options;
}

// Prints one ticket; false (having said why) when the printer did not take it.
bool printOne(PrinterConnection& printer, const std::vector<uint8_t>& ticket,
              const std::string& what, std::ostream& err) {
    // prepare() goes before each ticket because a failed send() closes the connection. Nothing is
    // tried again here; the caller chooses the exit code.
    try {
        printer.prepare();
        printer.send(ticket);
        return true;
    } catch (const PrinterError& e) {
        err << kProgram << ": " << what << " not printed: " << e.what() << "\n";
        return false;
    }
}

// Which orders print from now on.
std::string resumeText(const OrderFollower& follower) {
    // Completes the sentence that run() prints: with 41 as the last order printed it reads "after
    // order 41". A last printed order of 0 means that none of this journal is done.
    if (!follower.started())
        return "that arrive once it can be read,";
    if (follower.lastPrinted() == 0)
        return "from its first order";
    return "after order " + std::to_string(follower.lastPrinted());
}

int run(const Settings& settings, const Paths& paths, const std::atomic<bool>& stop,
        std::ostream& out, std::ostream& err) {
    // The lock is taken before the follower exists, since two processes working from one state
    // file would print the same orders twice. `state` keeps the lock until run() returns.
    PrintState state(paths.state);
    if (!state.hold()) {
        err << kProgram << ": " << paths.state << " is in use by another order-printer\n";
        return exitCode(Exit::Failure);
    }
    mesnet::journal::JournalFollower journal(paths.journal);
    std::unique_ptr<PrinterConnection> printer =
        makeConnection(*settings.printer, connectionOptions(settings));
    SystemReports reports;
    FollowOptions options;
    options.layout = settings.layout;
    options.station = paths.station;
    // Declared outside the block and before the follower: the options carry only a raw pointer to
    // it, so it must outlive the follower. Locals are destroyed in reverse order, which also keeps
    // the journal, the printer and the state alive until the follower is gone.
    std::unique_ptr<stations::StationsHistory> history;
    if (paths.station) {
        // The stations file is read again whenever it changes; the history
        // beside the journal makes every printer switch at the same order.
        history = std::make_unique<stations::StationsHistory>(
            stations::historyPathBeside(paths.journal), paths.stationsFile,
            stations::newestOrderIn(journal));
        options.history = history.get();
    }
    // A station's trouble names its station: several printers report to one desktop.
    const std::string printerName =
        describe(*settings.printer) + (paths.station ? " (" + paths.station->name + ")" : "");
    OrderFollower follower(journal, *printer, state, reports.sink(), printerName, options);
    // Said before the first ticket, so it names where printing resumes.
    follower.start(Clock::now());
    out << kProgram << ": printing the orders of " << paths.journal << " " << resumeText(follower)
        << " on " << describe(*settings.printer)
        << (paths.station ? " for the station " + paths.station->name : std::string()) << std::endl;
    Clock::time_point next = follower.service(Clock::now());
    while (!stop) {
        // Woken by a commit to the journal, else when the next pass is due;
        // short waits, so a stop is seen soon.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            std::min(next - Clock::now(), Clock::duration(std::chrono::milliseconds(50))));
        // The wait is 50 ms at most: with 400 ms to go it is 50, with 0.3 ms to go it is rounded
        // up to 1, as rounding down to 0 would make the loop spin. service() follows every wait,
        // whatever ended it, so it is also called before `next` is due.
        journal.wait(wait);
        next = follower.service(Clock::now());
    }
    return exitCode(Exit::Ok);
}

// Leaves the state file alone: it neither takes the lock nor changes the progress, so it can be
// used while a running printer holds that file.
int reprint(const ReprintCommand& command, const Settings& settings, const Paths& paths,
            std::ostream& out, std::ostream& err) {
    std::unique_ptr<OrderSource> source = journalOrders(paths.journal);
    std::vector<PrintableOrder> orders;
    if (command.order) {
        // after() excludes the id it is given, so order 12 is asked for as the first one after 11.
        // If 12 does not exist the answer may be 13, hence the comparison of ids.
        orders = source->after(*command.order - 1, 1);
        if (orders.empty() || orders.front().id != *command.order) {
            err << kProgram << ": no order " << *command.order << " in " << paths.journal << "\n";
            return exitCode(Exit::Failure);
        }
    } else {
        // Reads the whole journal in batches of up to 1024, each starting after the last id of the
        // one before, until a batch comes back empty. Each order's time is checked, so nothing
        // here depends on times ascending with ids. `sinceMs` must be set when no order is named.
        for (int64_t after = 0;;) {
            std::vector<PrintableOrder> batch = source->after(after, 1024);
            if (batch.empty())
                break;
            after = batch.back().id;
            for (PrintableOrder& order : batch)
                if (order.acceptedMs >= *command.sinceMs)
                    orders.push_back(std::move(order));
        }
    }
    // The identity is read only for a station, as whole orders are printed without looking at the
    // history.
    const std::vector<uint8_t> journal =
        paths.station ? journalKey(*source) : std::vector<uint8_t>();
    stations::RecordedStations recorded(stations::historyPathBeside(paths.journal));
    std::unique_ptr<PrinterConnection> printer =
        makeConnection(*settings.printer, connectionOptions(settings));
    // The first ticket that fails ends the command: if the second of three fails, the first stays
    // printed and the third is not sent. An order with nothing for the station is skipped and does
    // not count as a failure.
    for (const PrintableOrder& order : orders) {
        const auto ticket = ticketFor(order, journal, recorded, TicketMark::Copy, settings, paths);
        if (!ticket) {
            out << "order " << order.id << " has nothing for " << paths.station->name << "\n";
            continue;
        }
        if (!printOne(*printer, *ticket, "order " + std::to_string(order.id), err))
            return exitCode(Exit::PrinterTrouble);
        out << "order " << order.id << " printed again\n";
    }
    // Only a reprint by time gets here with no orders, and that counts as success; a named order
    // that is absent has already failed above.
    if (orders.empty())
        out << "no order since then\n";
    return exitCode(Exit::Ok);
}

// The orders after `lastPrinted` that have a ticket to print here.
int64_t waiting(OrderSource& source, int64_t lastPrinted, int64_t latest, const Paths& paths) {
    // Also covers a journal that could not be read, for which status() passes 0: with 40 printed
    // the difference would be -40.
    if (latest <= lastPrinted)
        return 0;
    // Worked out from the ids alone, without reading the orders: 40 printed and 45 the latest make
    // 5.
    if (!paths.station)
        return latest - lastPrinted;
    // A station's orders must be read one by one, since some have no part made there. `count`
    // stands outside the try block, so a SourceError on the way leaves the number reached so far.
    int64_t count = 0;
    try {
        const std::vector<uint8_t> journal = journalKey(source);
        stations::RecordedStations recorded(stations::historyPathBeside(paths.journal));
        for (int64_t after = lastPrinted;;) {
            const std::vector<PrintableOrder> batch = source.after(after, 1024);
            if (batch.empty())
                break;
            after = batch.back().id;
            for (const PrintableOrder& order : batch)
                count += partAt(order, journal, recorded, paths) ? 1 : 0;
        }
    } catch (const SourceError&) {
    }
    return count;
}

// A journal that cannot be read is noted and the report goes on, so the progress and the printer
// are still shown. A StateError is not caught here and ends the command in runCommand().
int status(const Settings& settings, const Paths& paths, std::ostream& out) {
    if (paths.station)
        out << "station: " << paths.station->name << "\n";
    // Read only: a question changes nothing on the disk.
    const std::optional<Progress> state = readProgress(paths.state);
    // Without a state file this is a default Progress, whose `started` is false; the branches
    // below test `state` first to tell a missing file from one with no progress yet.
    const Progress progress = state.value_or(Progress{});
    std::unique_ptr<OrderSource> source = journalOrders(paths.journal);
    int64_t latest = 0;
    std::string journalNote;
    try {
        latest = source->latest();
    } catch (const SourceError& e) {
        journalNote = e.what();
    }
    if (!state) {
        out << "no state yet: nothing printed yet\n";
    } else if (!progress.started) {
        out << "nothing printed yet\n";
    } else {
        out << "last order printed: " << progress.lastPrinted << "\n";
        if (progress.unfinished)
            out << "order " << *progress.unfinished
                << " was being sent: it prints again marked REIMPRESSÃO\n";
        out << "orders waiting: " << waiting(*source, progress.lastPrinted, latest, paths) << "\n";
    }
    if (!journalNote.empty())
        out << "journal: " << journalNote << "\n";
    // A journal that cannot be used prints nothing, whatever the printer.
    Exit exit = journalNote.empty() ? Exit::Ok : Exit::Failure;
    // The printer is optional for this command only; the others dereference the setting unchecked.
    if (settings.printer) {
        const PrinterState printer =
            makeConnection(*settings.printer, connectionOptions(settings))->state();
        out << "printer " << describe(*settings.printer) << ": " << describe(printer) << "\n";
        // Trouble with the printer replaces only Ok, so a journal failure keeps its own exit code
        // even when the printer is out of paper too.
        if (exit == Exit::Ok && printer.problem != Problem::None)
            exit = Exit::PrinterTrouble;
    }
    return exitCode(exit);
}

} // namespace

// `settings.printer` must be set for every command but status. PrinterError has no handler here:
// printOne() deals with it where tickets are sent, and state() does not throw.
int runCommand(const Command& command, const Settings& settings,
               const mesnet::paths::Environment& environment, const std::atomic<bool>& stop,
               std::ostream& out, std::ostream& err) {
    // Handled before the paths are looked for, so a printer can be tested where there is no
    // journal, state file or HOME.
    if (std::holds_alternative<TestCommand>(command)) {
        auto printer = makeConnection(*settings.printer, connectionOptions(settings));
        const std::string name = describe(*settings.printer);
        if (!printOne(*printer, testTicket(name, settings.layout), "the test ticket", err))
            return exitCode(Exit::PrinterTrouble);
        out << "test ticket printed on " << name << "\n";
        return exitCode(Exit::Ok);
    }
    std::optional<Paths> paths = findPaths(settings, environment, err);
    if (!paths)
        return exitCode(Exit::Usage);
    if (settings.station) {
        paths->station = findStation(settings, environment, paths->stationsFile, err);
        if (!paths->station)
            return exitCode(Exit::Failure);
    }
    try {
        if (std::holds_alternative<RunCommand>(command))
            return run(settings, *paths, stop, out, err);
        if (const auto* again = std::get_if<ReprintCommand>(&command))
            return reprint(*again, settings, *paths, out, err);
        // Whatever is neither a test, a run nor a reprint ends up here, so a new kind of command
        // must be handled above this line.
        return status(settings, *paths, out);
    } catch (const StateError& e) {
        err << kProgram << ": " << e.what() << "\n";
    } catch (const SourceError& e) {
        err << kProgram << ": " << e.what() << "\n";
    } catch (const stations::HistoryError& e) {
        err << kProgram << ": " << e.what() << "\n";
    }
    return exitCode(Exit::Failure);
}

} // namespace order_printer
