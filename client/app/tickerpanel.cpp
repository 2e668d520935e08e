#include "client/app/tickerpanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace bv::client {

TickerPanel::TickerPanel(QWidget *parent) : QFrame(parent), m_font(font()), m_color(Qt::black)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // The panel paints its whole area itself, so a tick repaints this panel
    // only, not the bar behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TickerPanel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    render();
    update(contentsRect());
}

void TickerPanel::setTextLeft(int left)
{
    if (left == m_left)
        return;
    m_left = left;
    update(contentsRect());
}

void TickerPanel::setTextFont(const QFont &f)
{
    m_font = f;
    render();
    update();
}

void TickerPanel::setTextColor(const QColor &c)
{
    m_color = c;
    render();
    update();
}

void TickerPanel::render()
{
    const QFontMetrics fm(m_font);
    m_textWidth = fm.horizontalAdvance(m_text);
    const qreal dpr = devicePixelRatioF();
    const int w = qMax(1, m_textWidth);
    const int h = fm.height();
    m_picture = QPixmap(QSize(w, h) * dpr);
    m_picture.setDevicePixelRatio(dpr);
    m_picture.fill(Qt::transparent);
    QPainter p(&m_picture);
    p.setFont(m_font);
    p.setPen(m_color);
    p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void TickerPanel::paintEvent(QPaintEvent *e)
{
    const QRect inside = contentsRect();
    {
        QPainter p(this);
        p.fillRect(e->rect() & inside, palette().window());
        if (!m_text.isEmpty()) {
            if (!qFuzzyCompare(m_picture.devicePixelRatio(), devicePixelRatioF()))
                render();   // moved to a screen of another pixel density
            p.setClipRect(inside & e->rect());
            const int h = qRound(m_picture.height() / m_picture.devicePixelRatio());
            p.drawPixmap(m_left, (height() - h) / 2, m_picture);
        }
    }
    // The bevel only when it is part of what needs painting.
    if (!inside.contains(e->rect()))
        QFrame::paintEvent(e);
}

} // namespace bv::client
