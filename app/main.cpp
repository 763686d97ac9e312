// tarnwick-gui: the desktop wizard over the recovery engine.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/CPellicorApp.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: tarnwick-gui [--images-only] [--disk IMAGE]... [--volume IMAGE]...\n"
                "  --disk IMAGE     offer a whole-disk image under PHYSICAL DRIVES:\n"
                "  --volume IMAGE   offer a single-volume image under VOLUMES:\n"
                "  --images-only    leave the machine's own disks and volumes out\n");
            return 0;
        }
    }
    // The one-instance lock is taken before anything else starts.
    tarnwick::CPellicorApp app;
    QApplication qt(argc, argv);
    return app.InitInstance(QApplication::arguments());
}
