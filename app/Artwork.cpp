/*
 * Paints all of the program's pictures at run time with QPainter rather than loading image files.
 * DrawDisk paints the platter emblem, which the banner, the add-volume icon and the window icon
 * all reuse. IconPixmap draws one icon at one pixel size, with every coordinate a fraction of that
 * size so each shape scales with the icon. ArtworkIcon and ApplicationIcon collect several sizes
 * into one QIcon so that Qt can pick the closest. HeaderBanner paints a gradient with faint
 * tracks, the emblem and two lines of text.
 */
#include "app/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace tarnwick {
namespace {

// The shared palette: deep blue and teal for grounds, amber for highlights.
const QColor kDeepBlue(20, 52, 96);
const QColor kTeal(28, 132, 148);
const QColor kAmber(238, 170, 48);

// A platter seen from above: the product's emblem.
void DrawDisk(QPainter& p, const QRectF& box) {
    // The rim scales with the box: a box 48 wide gets a 2-pixel, half-transparent white rim.
    p.setPen(QPen(QColor(255, 255, 255, 200), box.width() / 24));
    QRadialGradient shine(box.center(), box.width() / 2);
    shine.setColorAt(0, QColor(230, 236, 244));
    shine.setColorAt(1, QColor(150, 165, 185));
    p.setBrush(shine);
    p.drawEllipse(box);
    p.setBrush(kAmber);
    // The hub is a quarter of the box, centred on it; a 48-pixel box gets a 12 by 12 hub.
    QRectF hub(0, 0, box.width() / 4, box.height() / 4);
    hub.moveCenter(box.center());
    p.drawEllipse(hub);
    // The arm is a round-capped line, box/16 wide, from near the top-right edge to just right of
    // the centre.
    p.setPen(QPen(kDeepBlue, box.width() / 16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(box.right() - box.width() * 0.1, box.top() + box.height() * 0.15),
               box.center() + QPointF(box.width() * 0.12, box.height() * 0.02));
}

// The transparent fill keeps everything outside a round icon see-through.
QPixmap Canvas(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap IconPixmap(ArtIcon which, int size) {
    QPixmap pixmap = Canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Held as a double so that fractions such as s * 0.33 are not cut to whole pixels.
    const double s = size;
    // With no pen, the shapes are filled without an outline; the help icon sets its own pen for
    // the text.
    p.setPen(Qt::NoPen);
    switch (which) {
        case ArtIcon::Next:
        // Back is Next's arrow, mirrored.
        case ArtIcon::Back: {
            p.setBrush(kTeal);
            // The circle is inset by one pixel so its antialiased edge is not clipped at the
            // canvas border.
            p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
            QPolygonF arrow;
            // The arrow's points are fractions of the icon side, pointing right.
            arrow << QPointF(0.30, 0.42) << QPointF(0.52, 0.42) << QPointF(0.52, 0.26)
                  << QPointF(0.78, 0.50) << QPointF(0.52, 0.74) << QPointF(0.52, 0.58)
                  << QPointF(0.30, 0.58);
            QPolygonF scaled;
            for (QPointF pt : arrow) {
                // Mirroring flips x around the middle. At size 24, Next's tip lies at x 18.72 and
                // Back's at 5.28.
                double x = which == ArtIcon::Back ? 1.0 - pt.x() : pt.x();
                scaled << QPointF(x * s, pt.y() * s);
            }
            p.setBrush(Qt::white);
            p.drawPolygon(scaled);
            break;
        }
        case ArtIcon::Help: {
            p.setBrush(kDeepBlue);
            p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
            // The pixel size set next replaces this point size; at 32 pixels the font is 19 pixels
            // high.
            QFont font("Sans", static_cast<int>(s * 0.45));
            font.setBold(true);
            font.setPixelSize(static_cast<int>(s * 0.62));
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, "?");
            break;
        }
        case ArtIcon::Stop:
            p.setBrush(QColor(196, 48, 48));
            p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
            p.setBrush(Qt::white);
            // The square runs from 0.33 to 0.67, so its margins are equal on every side.
            p.drawRect(QRectF(s * 0.33, s * 0.33, s * 0.34, s * 0.34));
            break;
        case ArtIcon::Pause:
            p.setBrush(kAmber);
            p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
            p.setBrush(Qt::white);
            // Two bars 0.12 wide, at 0.32 and 0.56, leave a 0.12 gap between them.
            p.drawRect(QRectF(s * 0.32, s * 0.3, s * 0.12, s * 0.4));
            p.drawRect(QRectF(s * 0.56, s * 0.3, s * 0.12, s * 0.4));
            break;
        case ArtIcon::Resume: {
            p.setBrush(QColor(52, 150, 72));
            p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
            p.setBrush(Qt::white);
            QPolygonF play;
            play << QPointF(s * 0.38, s * 0.28) << QPointF(s * 0.72, s * 0.5)
                 << QPointF(s * 0.38, s * 0.72);
            p.drawPolygon(play);
            break;
        }
        case ArtIcon::Filter: {
            p.setBrush(kTeal);
            QPolygonF funnel;
            // A wide top narrows to a spout, which is slanted at its foot.
            funnel << QPointF(s * 0.08, s * 0.12) << QPointF(s * 0.92, s * 0.12)
                   << QPointF(s * 0.58, s * 0.52) << QPointF(s * 0.58, s * 0.9)
                   << QPointF(s * 0.42, s * 0.8) << QPointF(s * 0.42, s * 0.52);
            p.drawPolygon(funnel);
            break;
        }
        case ArtIcon::AddVolume:
            // The disk fills the top-left 80 percent and the green badge overlaps it at the bottom
            // right; at size 32 the badge spans 16 to 31.36.
            DrawDisk(p, QRectF(1, 1, s * 0.8, s * 0.8));
            p.setBrush(QColor(52, 150, 72));
            // DrawDisk leaves its arm pen set, so the pen is cleared again for an unoutlined
            // badge.
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(s * 0.5, s * 0.5, s * 0.48, s * 0.48));
            p.setBrush(Qt::white);
            // Both bars are centred at 0.74 of the side, the badge's centre, so together they form
            // a plus.
            p.drawRect(QRectF(s * 0.71, s * 0.57, s * 0.06, s * 0.34));
            p.drawRect(QRectF(s * 0.57, s * 0.71, s * 0.34, s * 0.06));
            break;
        case ArtIcon::Drive: {
            QLinearGradient body(0, 0, 0, s);
            body.setColorAt(0, QColor(200, 208, 220));
            body.setColorAt(1, QColor(120, 132, 150));
            p.setBrush(body);
            // The rounded body fills the middle half of the height; the small green ellipse is its
            // light.
            p.drawRoundedRect(QRectF(1, s * 0.25, s - 2, s * 0.5), s * 0.1, s * 0.1);
            p.setBrush(QColor(60, 200, 90));
            p.drawEllipse(QRectF(s * 0.72, s * 0.44, s * 0.13, s * 0.13));
            break;
        }
    }
    return pixmap;
}

}  // namespace

QPixmap HeaderBanner(int width, int height) {
    QPixmap pixmap(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, 0);
    sky.setColorAt(0, kDeepBlue);
    sky.setColorAt(0.7, kTeal);
    sky.setColorAt(1, QColor(120, 196, 200));
    p.fillRect(pixmap.rect(), sky);
    // Faint concentric tracks behind the text.
    p.setPen(QPen(QColor(255, 255, 255, 28), 2));
    // Rings are centred at (width - height, height / 2) and grow by 22 from half the height while
    // below the width; at 420 by 70 that gives 18 rings, radius 35 to 409.
    for (int r = height / 2; r < width; r += 22)
        p.drawEllipse(QPointF(width - height, height / 2.0), r, r);
    // With 70 rows, the emblem is 54 pixels square, starting 14 from the left and 8 from the top.
    DrawDisk(p, QRectF(14, 8, height - 16, height - 16));
    QFont title("Sans");
    // Integer arithmetic: 70 * 36 / 100 gives a 25-pixel title.
    title.setPixelSize(height * 36 / 100);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    // The text starts at height + 8, just right of the emblem, which ends at 68 for a 70-pixel
    // banner.
    p.drawText(QRectF(height + 8, 6, width, height * 0.55), Qt::AlignLeft | Qt::AlignBottom,
               "Velmora Tarnwick");
    QFont sub("Sans");
    // At 70 rows the subtitle is 12 pixels high.
    sub.setPixelSize(height * 18 / 100);
    p.setFont(sub);
    p.setPen(QColor(255, 240, 210));
    p.drawText(QRectF(height + 10, height * 0.6, width, height * 0.35),
               Qt::AlignLeft | Qt::AlignTop, "File recovery for FAT, exFAT, ext and HFS+ volumes");
    p.setPen(QPen(kAmber, 3));
    // A 3-pixel amber line closes off the bottom edge.
    p.drawLine(0, height - 2, width, height - 2);
    return pixmap;
}

QIcon ArtworkIcon(ArtIcon which) {
    QIcon icon;
    // Four sizes, so toolbars and buttons each get a drawn rather than a scaled pixmap.
    for (int size : {16, 24, 32, 48}) icon.addPixmap(IconPixmap(which, size));
    return icon;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap = Canvas(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        DrawDisk(p, QRectF(1, 1, size - 2, size - 2));
        // Painting ends before the pixmap is added to the icon, since the painter would otherwise
        // still be open on it at addPixmap.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace tarnwick
