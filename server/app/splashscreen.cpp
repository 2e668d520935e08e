/*
 * Draws the picture and its fixed titles once into m_picture, so that each later paint only copies
 * that pixmap and writes the current status text over it. showAndPaint() places the window and
 * forces the first paint; after that setStatus() repaints at once, on the caller's thread.
 */
#include "server/app/splashscreen.h"
#include "server/app/appresources.h"
#include "common/pictures/pictures.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

namespace bv::server::app {

SplashScreen::SplashScreen(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Comes before the picture is asked for by its resource path further down.
    initAppResources();
    setObjectName(QStringLiteral("frmFlash"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);

    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels, while drawing keeps to 438 x 191 units: at a ratio of
    // 1.5 it is 657 x 287 pixels.
    m_picture = QPixmap(QSize(kWidth, kHeight) * dpr);
    m_picture.setDevicePixelRatio(dpr);
    m_picture.fill(Qt::transparent);
    QPainter p(&m_picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, kWidth, kHeight), bv::common::ui::pictureImage(QStringLiteral(":/app/icons/splash")));

    p.setRenderHint(QPainter::TextAntialiasing);
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(22, 26, 260, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("BellVoice"));
    QFont sub(QStringLiteral("SimSun"));
    sub.setPixelSize(18);
    p.setFont(sub);
    p.setPen(QColor(0xff, 0xe2, 0xa8));
    p.drawText(QRect(24, 78, 260, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("网吧语音呼叫系统 · 服务端"));
}

void SplashScreen::showAndPaint()
{
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    show();
    raise();
    // Lets the window system's events through but holds back clicks and keys, which would
    // otherwise be handled in the middle of start-up.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void SplashScreen::setStatus(const QString &text)
{
    m_status = text;
    // Before the window is shown the text is only kept, and the first paint picks it up.
    if (isVisible())
        repaint();
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const QFontMetrics fm(f);
    // drawText() takes a point on the baseline, whereas kStatusPos is the top-left corner. With an
    // ascent of 11 the baseline lies at 160 + 11 = 171.
    p.drawText(QPoint(kStatusPos.x(), kStatusPos.y() + fm.ascent()), m_status);
}

} // namespace bv::server::app
