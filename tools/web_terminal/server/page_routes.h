// The phone's page as the server hands it out: its files, compiled in under
// :/page/, and the path where its WebSocket is upgraded.
#pragma once

class QHttpServer;

namespace web_terminal {

void routePage(QHttpServer& http);

} // namespace web_terminal
