// The check tree as the desktop shows it: a folder of N files in the tree
// view over its item model, shown on an offscreen screen. Ticking the folder
// through the view (the model's input, the item model's change signals and
// the repaint that follows) against ticking it in the engine alone, and
// opening the folder in the view against building it in the engine.
//
// Usage: bench_checktree_view [files]   (default 100000)
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/CheckTreeCtrl.h"
#include "controls/qt/CheckTreeItemModel.h"
#include "controls/qt/CheckTreeView.h"

using namespace tarnwick;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = 20;

    CCheckTreeCtrl tree;
    tree.Initialise();
    tree.SetSmartCheck(true);
    const auto built = Clock::now();
    const TreeItem root = tree.InsertItem("ROOT", 1, 1, kTreeRoot);
    const TreeItem folder = tree.InsertItem("FOLDER", 1, 1, root);
    char name[32];
    for (int i = 0; i < files; ++i) {
        std::snprintf(name, sizeof name, "file%06d.dat", i);
        tree.InsertItem(name, 2, 2, folder);
    }
    const double buildMs = Milliseconds(built);

    // The engine alone: tick and clear the folder.
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        tree.SetCheck(folder, true);
        tree.SetCheck(folder, false);
    }
    const double engineTick = Milliseconds(start) / (2.0 * rounds);

    CheckTreeView view(tree);
    view.resize(800, 600);
    view.show();
    tree.Expand(root, ExpandAction::Expand);
    view.Refresh();
    QApplication::processEvents();

    // Opening the folder of N files in the view.
    start = Clock::now();
    tree.Expand(folder, ExpandAction::Expand);
    view.RefreshChildren(folder);
    QApplication::processEvents();
    const double openMs = Milliseconds(start);

    // Ticking the folder through the view's model, with the repaint.
    CheckTreeItemModel* model = view.ItemModel();
    const QModelIndex index = model->IndexOf(folder);
    start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        model->setData(index, Qt::Checked, Qt::CheckStateRole);
        QApplication::processEvents();
        model->setData(index, Qt::Unchecked, Qt::CheckStateRole);
        QApplication::processEvents();
    }
    const double viewTick = Milliseconds(start) / (2.0 * rounds);
    const bool ticked = tree.CountChecked() == 0;

    std::printf("check tree view: one folder of %d files\n\n", files);
    std::printf("%-44s %10.2f ms\n", "build the folder in the engine", buildMs);
    std::printf("%-44s %10.2f ms   (%.2f x the engine build)\n", "open the folder in the view",
                openMs, openMs / buildMs);
    std::printf("%-44s %10.3f ms\n", "tick the folder in the engine", engineTick);
    std::printf("%-44s %10.3f ms   (%.1f x the engine tick)\n",
                "tick the folder through the view, repainted", viewTick, viewTick / engineTick);
    return ticked ? 0 : 1;
}
