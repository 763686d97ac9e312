// Shared by the Qt Test programs: message boxes answered by a script instead
// of a person, the sample disks, and finding the page a click has opened.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <string>

#include "app/UiHooks.h"
#include "app/WizardPage.h"

namespace tarnwick::test {

struct ShownBox {
    BoxKind kind;
    QString text;
};

// Records every box; questions are answered from `answers` (No when empty).
class BoxRecorder {
  public:
    BoxRecorder() {
        SetMessageBoxHook([this](QWidget*, BoxKind kind, const QString& text) {
            boxes.push_back({kind, text});
            if (kind == BoxKind::Information) return true;
            if (answers.empty()) return false;
            bool answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~BoxRecorder() { SetMessageBoxHook({}); }
    QStringList Texts() const {
        QStringList texts;
        for (const ShownBox& box : boxes) texts << box.text;
        return texts;
    }
    void Clear() { boxes.clear(); }

    QList<ShownBox> boxes;
    std::deque<bool> answers;
};

// The sample disks (mbr.img, nombr.img, gpt.img) in the build folder, made
// once under the same lock and stamp the other test programs use, so that the
// fixture hashes of the suite cover them.
inline QString SampleDiskDir() {
    static const QString dir = [] {
        const std::string d = TARNWICK_BINARY_DIR "/sample-disks";
        const std::string script = TARNWICK_SOURCE_DIR "/tests/fixtures/make-sample-disks.sh";
        const std::string hash = "$(sha256sum '" + script + "' | cut -c1-64)";
        const std::string inner = "[ \"$(cat '" + d + ".stamp' 2>/dev/null)\" = \"" + hash +
                                  "\" ] || { rm -rf '" + d + "' && '" + script + "' '" + d +
                                  "' && echo " + hash + " > '" + d + ".stamp'; }";
        std::string quoted = "'";
        for (char c : inner) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        const std::string command = "flock '" + d + ".lock' bash -c " + quoted + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? QString::fromStdString(d) : QString();
    }();
    return dir;
}

// A mouse click near the left edge, where a stretched check box or radio
// button has its box.
inline void ClickAt(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      QPoint(qMin(10, widget->width() / 2), widget->height() / 2));
}

// Clicks the page's button `id`; false when it is missing, disabled or hidden.
inline bool Click(QWidget* page, int id) {
    auto* button = page->findChild<QAbstractButton*>(ControlName(id));
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    ClickAt(button);
    return true;
}

// The visible top-level window of type T, or null.
template <class T>
T* VisiblePage() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* page = qobject_cast<T*>(widget);
        if (page && page->isVisible()) return page;
    }
    return nullptr;
}

}  // namespace tarnwick::test
