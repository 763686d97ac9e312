/*
 * Maps an index from the lookup's system image list to theme icon names and a QIcon. NamesOf turns
 * an index into a kind (folder or file extension), asks QMimeDatabase for the MIME type of a
 * made-up file name with that extension, and returns the type's specific and generic icon names.
 * Icon builds on NamesOf: it tries the specific theme name, then the generic one, then a drawn
 * picture, and caches the result per index in icons_. IconName uses the same lookup but caches
 * nothing.
 */
#include "controls/qt/QtIconLookup.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

namespace tarnwick {
namespace {

// Drawn stand-ins: a manila folder and a dog-eared page.
QIcon DrawnIcon(bool folder) {
    // Both a 16- and a 32-pixel pixmap go into one icon so Qt can pick the nearer size; every
    // coordinate is a fraction of the size, so the pen is 1 pixel wide at 16 and 2 at 32.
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
            // The small tab is drawn first so that the body drawn next overlaps its lower edge.
            p.drawRect(QRectF(s * 0.06, s * 0.22, s * 0.4, s * 0.16));
            p.drawRect(QRectF(s * 0.06, s * 0.32, s * 0.88, s * 0.56));
        } else {
            p.setBrush(Qt::white);
            QPolygonF page;
            // Five corners, with the top-right one cut off; the two lines below draw the folded
            // corner.
            page << QPointF(s * 0.18, s * 0.06) << QPointF(s * 0.62, s * 0.06)
                 << QPointF(s * 0.84, s * 0.28) << QPointF(s * 0.84, s * 0.94)
                 << QPointF(s * 0.18, s * 0.94);
            p.drawPolygon(page);
            p.drawLine(QPointF(s * 0.62, s * 0.06), QPointF(s * 0.62, s * 0.28));
            p.drawLine(QPointF(s * 0.62, s * 0.28), QPointF(s * 0.84, s * 0.28));
        }
        // The painter is ended before the pixmap is handed to the icon, so all drawing is finished
        // on it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QtIconLookup::QtIconLookup(const CUseShGetFileInfo& lookup) : lookup_(lookup) {}

QtIconLookup::Names QtIconLookup::NamesOf(int index) const {
    std::vector<IconKind> kinds = lookup_.GetSystemImageList();
    IconKind kind;
    // An index outside the list leaves kind default-constructed.
    if (index >= 0 && index < static_cast<int>(kinds.size())) kind = kinds[index];
    if (kind.folder) return {"folder", "folder", true};
    // A file with no extension gets the generic binary-data icon, with plain text as its fallback
    // name.
    if (kind.extension.empty()) return {"application-octet-stream", "text-x-generic", false};
    // Built once on first use and shared by later calls.
    static const QMimeDatabase database;
    // MatchExtension decides by the name alone, so no file has to exist; extension "jpeg" gives
    // "name.jpeg", and its type's icon name is "image-jpeg".
    QMimeType type =
        database.mimeTypeForFile(QStringLiteral("name.") + QString::fromStdString(kind.extension),
                                 QMimeDatabase::MatchExtension);
    return {type.iconName().toStdString(), type.genericIconName().toStdString(), false};
}

std::string QtIconLookup::IconName(int index) const {
    return NamesOf(index).icon;
}

QIcon QtIconLookup::Icon(int index) {
    // Entries are never removed, so each index is resolved once for the life of this object.
    auto cached = icons_.find(index);
    if (cached != icons_.end()) return cached->second;
    Names names = NamesOf(index);
    QIcon fallback = DrawnIcon(names.folder);
    // The nested fromTheme calls give the specific name first, then the generic name, then the
    // drawn icon.
    QIcon icon =
        QIcon::fromTheme(QString::fromStdString(names.icon),
                         QIcon::fromTheme(QString::fromStdString(names.generic), fallback));
    // Guards against a null result, so the cache never holds a null icon.
    if (icon.isNull()) icon = fallback;
    icons_[index] = icon;
    return icon;
}

}  // namespace tarnwick
