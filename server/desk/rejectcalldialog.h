#pragma once
// The block-duration dialog: "请选择屏蔽的时间", one to twelve hours. Created
// once and reused, so it offers the last chosen duration again.

#include <QDialog>
#include <optional>

class QComboBox;
class QPushButton;

namespace bv::server::desk {

class RejectCallDialog : public QDialog {
    Q_OBJECT
public:
    explicit RejectCallDialog(QWidget *parent = nullptr);

    // Shows the dialog modally: the hours chosen (1..12), or nullopt when
    // it was closed other than with "确定".
    std::optional<int> chooseHours();

private:
    QComboBox *m_cbxHour = nullptr;
    QPushButton *m_btnOK = nullptr;
};

} // namespace bv::server::desk
