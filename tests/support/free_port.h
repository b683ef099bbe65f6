// A loopback UDP port that nothing used a moment ago, for programs that must
// name the base station's port before the library binds it: the tests and
// benchmarks that open the link through MESNET_BASE.
#ifndef MESNET_NET_FREE_PORT_H
#define MESNET_NET_FREE_PORT_H

#include <cstdint>

namespace mesnet::net {

uint16_t freeLoopbackPort();

} // namespace mesnet::net

#endif
