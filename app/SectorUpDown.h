// A 64-bit sector number editor: an edit with an up-down pair beside it. Up
// adds one; down takes one away while the number is above zero.
#pragma once

#include <QWidget>
#include <cstdint>

class QLineEdit;
class QToolButton;

namespace tarnwick {

class SectorUpDown : public QWidget {
    Q_OBJECT

  public:
    // The edit and the up-down carry the two control ids.
    SectorUpDown(int editId, int upDownId, QWidget* parent);

    std::int64_t Value() const;  // the leading number of the text; 0 when none
    void SetValue(std::int64_t value);
    void SetText(const QString& text);
    QString Text() const;
    QLineEdit* Edit() const { return edit_; }
    // +1 for the up arrow, -1 for the down arrow.
    void Step(int direction);

  private:
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace tarnwick
