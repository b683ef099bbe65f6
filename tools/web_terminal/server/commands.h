// The commands that change the state database while a server may run:
// pairing codes for phones and board screens, revocations, the list of pairings, the manager's
// secret.
#pragma once

#include <ostream>

#include "web_options.h"

namespace web_terminal {

// Returns the program's exit status: 0, 1 on failure (said on `err`).
int runPair(const WebOptions& options, std::ostream& out, std::ostream& err);
int runPairBoard(const WebOptions& options, std::ostream& out, std::ostream& err);
int runRevokeBoards(const WebOptions& options, std::ostream& out, std::ostream& err);
int runRevoke(const WebOptions& options, std::ostream& out, std::ostream& err);
int runList(const WebOptions& options, std::ostream& out, std::ostream& err);
int runManagerSecret(const WebOptions& options, std::ostream& out, std::ostream& err);

} // namespace web_terminal
