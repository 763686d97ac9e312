// tarnwick-gui: the desktop wizard over the recovery engine.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "app/CPellicorApp.h"

int main(int argc, char** argv) {
    // --help and --version answer before the one-instance lock or a display is
    // needed; everything else is read once the application object exists.
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    tarnwick::CPellicorApp::DescribeOptions(parser);
    parser.parse(raw);
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("tarnwick-gui %s\n", TARNWICK_VERSION);
        return 0;
    }
    // The one-instance lock is taken before anything else starts.
    tarnwick::CPellicorApp app;
    QApplication qt(argc, argv);
    QApplication::setApplicationVersion(TARNWICK_VERSION);
    return app.InitInstance(QApplication::arguments());
}
