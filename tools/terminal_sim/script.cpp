/*
 * Reads a script line by line: cuts the comment, splits the rest into words and has
 * parseOrderOptions make the order. The first bad line ends the work and discards the orders
 * already read, so a caller gets the whole script or an error.
 */
#include "tools/terminal_sim/script.h"

namespace terminal_sim {

namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    // '\r' counts as a blank, so a CR LF line end adds nothing to the last word.
    constexpr std::string_view blanks = " \t\r\v\f";
    std::size_t pos = line.find_first_not_of(blanks);
    while (pos != std::string_view::npos) {
        const std::size_t end = line.find_first_of(blanks, pos);
        out.push_back(line.substr(pos, end - pos));
        // After the last word `end` is npos; searching from there finds nothing and ends the loop.
        pos = line.find_first_not_of(blanks, end);
    }
    return out;
}

} // namespace

ParsedScript parseScript(std::string_view text, std::int32_t defaultTerminal) {
    ParsedScript script;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Counted before blank lines are skipped, so the numbers match the script as an editor
        // shows it.
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);

        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> args = words(line);
        if (args.empty())
            continue;
        ParsedOrder parsed = parseOrderOptions(args, defaultTerminal);
        if (!parsed.order)
            return {{}, "line " + std::to_string(lineNumber) + ": " + parsed.error};
        script.orders.push_back({lineNumber, std::move(*parsed.order)});
    }
    return script;
}

} // namespace terminal_sim
