// Project1: the operator's console of the radio ordering system.
#include <QApplication>

#include "termination.h"
#include "unit1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quitEventLoopOnTermination();

    // However the event loop ends (the window closed, a termination signal,
    // the session ending), the window is destroyed on the way out and closes
    // the link once.
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
