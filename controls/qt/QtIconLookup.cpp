#include "controls/qt/QtIconLookup.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

namespace tarnwick {
namespace {

// Drawn stand-ins: a manila folder and a dog-eared page.
QIcon DrawnIcon(bool folder) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size;
        p.setPen(QPen(QColor(90, 90, 90), s / 16));
        if (folder) {
            p.setBrush(QColor(236, 196, 92));
            p.drawRect(QRectF(s * 0.06, s * 0.22, s * 0.4, s * 0.16));
            p.drawRect(QRectF(s * 0.06, s * 0.32, s * 0.88, s * 0.56));
        } else {
            p.setBrush(Qt::white);
            QPolygonF page;
            page << QPointF(s * 0.18, s * 0.06) << QPointF(s * 0.62, s * 0.06)
                 << QPointF(s * 0.84, s * 0.28) << QPointF(s * 0.84, s * 0.94)
                 << QPointF(s * 0.18, s * 0.94);
            p.drawPolygon(page);
            p.drawLine(QPointF(s * 0.62, s * 0.06), QPointF(s * 0.62, s * 0.28));
            p.drawLine(QPointF(s * 0.62, s * 0.28), QPointF(s * 0.84, s * 0.28));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QtIconLookup::QtIconLookup() {
    entries_.push_back({"folder", "folder"});
    entries_.push_back({"application-octet-stream", "text-x-generic"});
}

int QtIconLookup::GetFolderIconIndex() {
    return kFolderIndex;
}

int QtIconLookup::GetFileIconIndex(const std::string& name, bool small) {
    (void)small;  // one icon size serves the trees
    static const QMimeDatabase database;
    QMimeType type =
        database.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return kGenericFileIndex;
    std::string key = type.name().toStdString();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byMimeType_.find(key);
    if (found != byMimeType_.end()) return found->second;
    // A hostile volume can hold many names but only as many types as the database knows.
    int index = static_cast<int>(entries_.size());
    entries_.push_back({type.iconName().toStdString(), type.genericIconName().toStdString()});
    byMimeType_.emplace(key, index);
    return index;
}

std::string QtIconLookup::IconName(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(entries_.size())) return std::string();
    return entries_[index].iconName;
}

QIcon QtIconLookup::Icon(int index) {
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < 0 || index >= static_cast<int>(entries_.size())) index = kGenericFileIndex;
        auto cached = icons_.find(index);
        if (cached != icons_.end()) return cached->second;
        entry = entries_[index];
    }
    QIcon fallback = DrawnIcon(index == kFolderIndex);
    QIcon icon =
        QIcon::fromTheme(QString::fromStdString(entry.iconName),
                         QIcon::fromTheme(QString::fromStdString(entry.genericName), fallback));
    if (icon.isNull()) icon = fallback;
    std::lock_guard<std::mutex> lock(mutex_);
    icons_[index] = icon;
    return icon;
}

}  // namespace tarnwick
