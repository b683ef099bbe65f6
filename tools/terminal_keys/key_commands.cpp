/*
 * Carries out a parsed terminal-keys command. The visit in runKeyCommand picks the run overload
 * for the command's type, and that overload loads the whole key table, then prints from it or
 * changes it and writes it back whole. Reasons for failing travel as exceptions to runKeyCommand,
 * which turns them into one error line and the Failure status.
 */
#include "tools/terminal_keys/key_commands.h"

#include <stdexcept>

#include "link/keys/export_line.h"
#include "tools/common/qr_blocks.h"
#include "tools/terminal_keys/key_usage.h"

namespace terminal_keys {
namespace {

namespace keys = mesnet::keys;

std::string terminalName(std::int32_t terminal) {
    return "terminal " + std::to_string(terminal);
}

// The iterator points into the caller's table, so that table has to outlive it. Throwing here
// spares callers a check for end().
keys::KeyTable::const_iterator find(const keys::KeyTable& table, std::int32_t terminal,
                                    const std::string& file) {
    const auto found = table.find(terminal);
    if (found == table.end())
        throw std::runtime_error(terminalName(terminal) + " has no key in " + file);
    return found;
}

void run(const AddCommand& c, std::ostream& out) {
    keys::KeyTable table = keys::readKeyFile(c.keyFile);
    // Looks at every terminal before any key is generated, so a refusal leaves the file unwritten.
    // If only 2 has a key, "add 1 2" throws at 2 and 1 gets no key either.
    if (!c.replace && !c.ifMissing)
        for (const std::int32_t terminal : c.terminals)
            if (table.contains(terminal))
                throw std::runtime_error(terminalName(terminal) + " has a key already in " +
                                         c.keyFile + " (add --replace to replace it)");
    std::vector<const char*> outcome;
    for (const std::int32_t terminal : c.terminals) {
        // Has to be read before table[terminal] below, which creates the entry.
        const bool had = table.contains(terminal);
        if (had && c.ifMissing) {
            outcome.push_back(": key kept in ");
            continue;
        }
        outcome.push_back(had ? ": key replaced in " : ": key added to ");
        table[terminal] = keys::SecretKey::generate();
    }
    // Comes before the report, so a write that throws leaves no line claiming a stored key.
    keys::writeKeyFile(c.keyFile, table);
    for (std::size_t i = 0; i < c.terminals.size(); ++i)
        out << terminalName(c.terminals[i]) << outcome[i] << c.keyFile << '\n';
}

void run(const RemoveCommand& c, std::ostream& out) {
    keys::KeyTable table = keys::readKeyFile(c.keyFile);
    // When the terminal has no key, find throws before the erase and the file is not rewritten.
    table.erase(find(table, c.terminal, c.keyFile));
    keys::writeKeyFile(c.keyFile, table);
    out << terminalName(c.terminal) << ": key removed from " << c.keyFile << '\n';
}

void run(const ListCommand& c, std::ostream& out) {
    for (const auto& entry : keys::readKeyFile(c.keyFile))
        out << entry.first << '\n';
}

void run(const ExportCommand& c, std::ostream& out) {
    const keys::KeyTable table = keys::readKeyFile(c.keyFile);
    const keys::SecretText line =
        keys::exportLine(c.terminal, find(table, c.terminal, c.keyFile)->second);
    out << line.str() << '\n';
    if (c.qr)
        out << tools::drawQrCode(line.str()).str();
}

void run(const HelpCommand&, std::ostream& out) {
    out << usageText();
}

void run(const VersionCommand& c, std::ostream& out) {
    out << c.text << '\n';
}

} // namespace

int runKeyCommand(const Command& command, std::ostream& out, std::ostream& err) {
    try {
        // Each alternative of Command needs a run overload, or this does not compile.
        std::visit([&out](const auto& c) { run(c, out); }, command);
        // Buffered output may fail only when it is pushed out, so the stream is tested after the
        // flush.
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write the output");
        return exitCode(Exit::Ok);
    } catch (const std::exception& e) {
        err << kProgram << ": " << e.what() << '\n';
        return exitCode(Exit::Failure);
    }
}

} // namespace terminal_keys
