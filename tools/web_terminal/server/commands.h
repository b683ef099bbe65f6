// The commands that change the state database while a server may run:
// pairing codes for phones and board screens, revocations, the list of pairings, the manager's
// secret.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "tools/web_terminal/server/web_options.h"

namespace web_terminal {

// The pairing link for `code` with the server listening at `listen`
// (ADDRESS:PORT, or NAME:PORT). A server listening on every address
// (0.0.0.0) is named by `machineAddress`; without one there is no link a
// phone could open. `page`: the phones' pairing page, or the order board's.
// `tls`: the server serves HTTPS.
std::optional<std::string> pairingLink(const std::string& listen, const std::string& code,
                                       const std::optional<std::string>& machineAddress,
                                       const std::string& page = "/pair", bool tls = false);

// Returns the program's exit status: 0, 1 on failure (said on `err`).
int runPair(const WebOptions& options, std::ostream& out, std::ostream& err);
int runPairBoard(const WebOptions& options, std::ostream& out, std::ostream& err);
int runRevokeBoards(const WebOptions& options, std::ostream& out, std::ostream& err);
int runRevoke(const WebOptions& options, std::ostream& out, std::ostream& err);
int runList(const WebOptions& options, std::ostream& out, std::ostream& err);
int runManagerSecret(const WebOptions& options, std::ostream& out, std::ostream& err);

} // namespace web_terminal
