// tarnwick-gui: the desktop wizard over the recovery engine.
#include <QApplication>

#include "app/CPellicorApp.h"

int main(int argc, char** argv) {
    // The lock is taken before anything else starts, as the first thing the
    // program does.
    tarnwick::CPellicorApp app;
    QApplication qt(argc, argv);
    return app.InitInstance(QApplication::arguments());
}
