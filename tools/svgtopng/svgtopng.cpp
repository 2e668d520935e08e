// bv_svg_to_png: renders the programs' SVG pictures to PNG at build time.
// The programs themselves then read only PNG, which every Qt build reads
// (the Windows build has no SVG module), and each picture is still drawn
// once, as SVG, in the tree. An output ending in .ico is written as a
// Windows icon instead (the icon of a Windows program's file).
//
//   bv_svg_to_png <picture.svg> <out.png> <size> [<out.png> <size>]...
//
// <size> is <w>x<h> in pixels, or @<n>: n times the picture's own size.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QSize parseSize(const QString &text, const QSize &own)
{
    bool ok = false;
    if (text.startsWith(u'@')) {
        const int n = text.mid(1).toInt(&ok);
        return ok && n > 0 && n <= 8 ? own * n : QSize();
    }
    const QStringList wh = text.split(u'x');
    if (wh.size() != 2)
        return {};
    bool okh = false;
    const QSize s(wh.at(0).toInt(&ok), wh.at(1).toInt(&okh));
    return ok && okh && s.width() > 0 && s.height() > 0 && s.width() <= 4096 && s.height() <= 4096 ? s : QSize();
}

} // namespace

int main(int argc, char *argv[])
{
    // Raster painting only: no display (a build machine often has none) and
    // no platform plugin are needed.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4 || args.size() % 2 != 0) {
        std::fprintf(stderr, "usage: bv_svg_to_png <picture.svg> <out.png> <WxH|@N> [<out.png> <WxH|@N>]...\n");
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        std::fprintf(stderr, "bv_svg_to_png: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        const QString file = args.at(i);
        const QSize size = parseSize(args.at(i + 1), svg.defaultSize());
        if (size.isEmpty()) {
            std::fprintf(stderr, "bv_svg_to_png: bad size %s\n", qPrintable(args.at(i + 1)));
            return 2;
        }
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        const QByteArray format = QFileInfo(file).suffix().compare(QLatin1String("ico"), Qt::CaseInsensitive) == 0
            ? QByteArray("ICO") : QByteArray("PNG");
        if (!QDir().mkpath(QFileInfo(file).path()) || !image.save(file, format.constData())) {
            std::fprintf(stderr, "bv_svg_to_png: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
