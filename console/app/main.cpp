// Project1: the operator's console of the radio ordering system.
#include <QApplication>
#include <cstdio>

#include "console/app/start_request.h"
#include "console/app/termination.h"
#include "console/gui/unit1.h"

int main(int argc, char* argv[]) {
    // Before QApplication, which needs a display.
    switch (startRequest(argc, argv)) {
    case StartRequest::Version:
        std::fputs(versionText(), stdout);
        return 0;
    case StartRequest::Help:
        std::fputs(usageText(), stdout);
        return 0;
    case StartRequest::Window:
        break;
    }

    QApplication application(argc, argv);
    quitEventLoopOnTermination();

    // However the event loop ends (the window closed, a termination signal,
    // the session ending), the window is destroyed on the way out and closes
    // the link once.
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
