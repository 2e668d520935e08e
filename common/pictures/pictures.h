#pragma once
// The programs' pictures, drawn as SVG in the tree and rendered to PNG when
// the programs are built (cmake: bv_pictures). Only PNG is read at run time:
// every Qt build reads it, the Windows build included, which has no SVG
// module. A picture is named by its resource path without an ending:
// ":/app/icons/tray".

#include <QIcon>
#include <QImage>
#include <QString>

namespace bv::common::ui {

// Every size the build rendered of an icon (<base>-<size>.png), so that a
// small icon is drawn from its own small picture rather than shrunk.
// A null icon when the build rendered none.
QIcon pictureIcon(const QString &base);

// A picture rendered once at twice its own size (<base>.png), for a window
// to draw at the size it needs; a null image when there is none.
QImage pictureImage(const QString &base);

} // namespace bv::common::ui
