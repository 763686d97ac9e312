// The program's own artwork, drawn with QPainter: the header banner across the
// top of every page, the image buttons' icons and the drive tree's icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tarnwick {

enum class ArtIcon { Next, Back, Help, Stop, Pause, Resume, Filter, AddVolume, Drive };

QPixmap HeaderBanner(int width, int height);
QIcon ArtworkIcon(ArtIcon which);
// The window icon.
QIcon ApplicationIcon();

}  // namespace tarnwick
