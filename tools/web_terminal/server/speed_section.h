// The status page's "Speed of service" section: per station today's number
// of orders, the median and 90th percentile from acceptance to ready and to
// served, and a plot of the last hours' times to served.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "tools/web_terminal/server/service_speed.h"

namespace web_terminal {

// `hourLabels` names each of the hours ("14h"). Empty without stations.
QString speedSectionHtml(const std::vector<StationSpeed>& speed,
                         const std::vector<std::string>& hourLabels);

} // namespace web_terminal
