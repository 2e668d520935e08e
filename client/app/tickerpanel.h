#pragma once
// The sunken panel the notice runs through. The text is drawn once into a
// picture whenever it changes; each tick only moves where that picture is
// put, so the 20 moves a second cost a small blit, not a text layout.

#include <QFrame>
#include <QPixmap>
#include <QString>

namespace bv::client {

class TickerPanel : public QFrame {
    Q_OBJECT
public:
    explicit TickerPanel(QWidget *parent = nullptr);

    void setText(const QString &text);   // the width follows the text
    QString text() const { return m_text; }
    int textWidth() const { return m_textWidth; }

    // Left edge of the text relative to the panel.
    void setTextLeft(int left);
    int textLeft() const { return m_left; }

    void setTextFont(const QFont &f);
    void setTextColor(const QColor &c);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void render();

    QString m_text;
    QFont m_font;
    QColor m_color;
    QPixmap m_picture;
    int m_textWidth = 0;
    int m_left = 0;
};

} // namespace bv::client
