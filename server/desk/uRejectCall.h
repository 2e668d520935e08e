#pragma once
// The block-duration dialog: "请选择屏蔽的时间", one to twelve hours. Created
// once and reused, so it offers the last chosen duration again.

#include <QDialog>
#include <optional>

class QComboBox;
class QPushButton;

namespace bv::desk {

class TfrmRejectCall : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRejectCall(QWidget *parent = nullptr);

    // Shows the dialog modally: the hours chosen (1..12), or nullopt when
    // it was closed other than with "确定".
    std::optional<int> chooseHours();

    QComboBox *cbxHour = nullptr;
    QPushButton *btnOK = nullptr;
};

} // namespace bv::desk
