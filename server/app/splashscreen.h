#pragma once
// Start-up splash: a borderless, always-on-top picture of 438 x 191 pixels,
// centred on the screen, with one status line in white bold type near its
// lower-left corner. Start-up runs before the event loop, so every change of
// the status line is painted at once.

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace bv::server::app {

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 438;
    static constexpr int kHeight = 191;
    static constexpr QPoint kStatusPos{14, 160}; // top-left of the status text

    explicit SplashScreen(QWidget *parent = nullptr);

    // Shows the window centred and lets it paint once.
    void showAndPaint();
    void setStatus(const QString &text);
    QString status() const { return m_status; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QPixmap m_picture;
    QString m_status;
};

} // namespace bv::server::app
