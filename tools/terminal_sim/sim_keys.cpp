/*
 * Loads the terminals' keys from one of two sources and looks them up by terminal number. Export
 * files win: when at least one is given, the key file is not read. load() also records which
 * source it used, and keyOf() needs that to word its advice when a key is missing.
 */
#include "tools/terminal_sim/sim_keys.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "link/keys/export_line.h"
#include "link/keys/key_file.h"

namespace terminal_sim {

namespace keys = mesnet::keys;

namespace {

// The one exported line a file holds.
keys::ExportedKey readExportFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the key line in " + path);
    std::ostringstream text;
    text << in.rdbuf();
    const keys::SecretText line(text.str());
    try {
        return keys::parseExportLine(line.str());
    } catch (const keys::KeyError& e) {
        // The parser sees only the text, so the path is added here to tell which of several files
        // is bad.
        throw std::runtime_error(path + ": " + e.what());
    }
}

} // namespace

SimKeys SimKeys::load(const KeySource& source, const mesnet::paths::Environment& environment) {
    SimKeys out;
    if (!source.exportFiles.empty()) {
        for (const std::string& path : source.exportFiles) {
            keys::ExportedKey exported = readExportFile(path);
            // emplace keeps the first entry and reports false for a repeated terminal, so two
            // files for one terminal are an error rather than one silently winning.
            if (!out.keys_.emplace(exported.terminal, exported.key).second)
                throw std::runtime_error(path + ": a second key for terminal " +
                                         std::to_string(exported.terminal));
        }
        out.where_ = "the --key files";
        return out;
    }
    // A file named in `source` goes before the one found through the environment. An empty path,
    // from either, means there is nothing to read and is refused below.
    const std::string file = source.keyFile.value_or(keys::keyFilePath(environment));
    if (file.empty())
        throw std::runtime_error("no key file: give --keys FILE or --key FILE, or set " +
                                 std::string(keys::kKeysVariable) + " or HOME");
    out.keys_ = keys::readKeyFile(file);
    out.where_ = file;
    out.fromKeyFile_ = true;
    return out;
}

// The reference points into keys_, so it is good only as long as this SimKeys lives and its table
// is not replaced.
const keys::SecretKey& SimKeys::keyOf(std::int32_t terminal) const {
    const auto it = keys_.find(terminal);
    if (it != keys_.end())
        return it->second;
    const std::string number = std::to_string(terminal);
    throw std::runtime_error(
        "terminal " + number + " has no key in " + where_ +
        (fromKeyFile_ ? "; add one with: terminal-keys add " + number
                      : "; export it on the base's machine with: terminal-keys export " + number));
}

} // namespace terminal_sim
