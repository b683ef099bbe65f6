#pragma once

// Turns SIGTERM, SIGINT and SIGHUP, and the end of the desktop session, into
// an orderly end of the event loop, so the program leaves through the same
// path as a normal close and the radio link is closed once. Call after the
// application object exists.
void quitEventLoopOnTermination();
