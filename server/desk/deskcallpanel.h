#pragma once
// The main page's sound controls: group "服务台呼叫" with the four desk-page
// buttons and group "空机提醒" with the reminder box and its play button.

#include "server/voice/deskcalls.h"

#include <QWidget>

#include <array>

class QAction;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace bv::server::desk {

using voice::DeskCalls;

class DeskCallPanel : public QWidget {
    Q_OBJECT
public:
    // The announcer must outlive the panel.
    explicit DeskCallPanel(bv::server::voice::Announcer &announcer, QWidget *parent = nullptr);

private:
    void actEmptyExecute();

    DeskCalls m_calls;

    // In the order supervisor, network administrator, waiter, cleaner.
    std::array<QAction *, 4> m_pageActions{};
    std::array<QPushButton *, 4> m_pageButtons{};

    QAction *m_actEmpty = nullptr;
    QPushButton *m_btnEmpty = nullptr;
    QLineEdit *m_edtEmptyHost = nullptr;
    QGroupBox *m_grpDeskCall = nullptr;
    QGroupBox *m_grpEmpty = nullptr;
};

} // namespace bv::server::desk
