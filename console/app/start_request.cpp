#include "console/app/start_request.h"

#include <string>
#include <string_view>

#include "tools/common/project_version.h"

StartRequest startRequest(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version")
            return StartRequest::Version;
        if (argument == "--help" || argument == "-h")
            return StartRequest::Help;
    }
    return StartRequest::Window;
}

const char* versionText() {
    static const std::string text = "Project1 " + std::string(project::kVersion) + "\n";
    return text.c_str();
}

const char* usageText() {
    return R"(Usage: Project1 [QT-OPTION]...

The operator's console of the restaurant's radio ordering system: shows each
order that the waiters' terminals send over the radio link, uploads the PLU
table to the terminals, sends them messages and orders automatic PLU
downloads. It opens the radio link library (libmesnet.so) when it starts; the
library's MESNET_* environment variables say where the link listens and where
it keeps its order journal and the terminals' keys.

Options:
  -h, --help     show this text and exit
  --version      show the version and exit
Qt's own options, such as -platform NAME, are taken as by any Qt program.
)";
}
