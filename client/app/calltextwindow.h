#pragma once
// The text-call dialog: one line of text for the front desk. Created once
// and kept, so it shows the text of its previous use when it opens again.
// Neither Enter nor Escape closes it; only "确定" with a text, "取消" and
// the close box do.

#include "client/core/clientcore.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace bv::client {

class CallTextWindow : public QDialog, public CallTextDialog {
    Q_OBJECT
public:
    explicit CallTextWindow(QWidget *parent = nullptr);

    // CallTextDialog
    bool execModal() override;
    QString text() const override;

    // "确定": a text that is empty once blanks and control characters are
    // trimmed is refused and the dialog stays open.
    void btnOKClick();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    QLineEdit *m_edtTXT = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace bv::client
